/* Wine's winsock2.h does not define WSAAPI, the calling convention of the Windows Sockets
 * functions (WINAPI), which libuv's Windows header uses. */
#pragma once
#include_next <winsock2.h>
#ifndef WSAAPI
#define WSAAPI WINAPI
#endif
