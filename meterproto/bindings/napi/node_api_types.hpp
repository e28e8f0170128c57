// Node-API types only. The add-on never links against Node.js: every function declared by this
// header is called through the table of node_api_table.hpp, filled from the host at load.
#pragma once

// The add-on looks up the functions of Node-API versions 1 to 3 and calls only version 1.
#ifndef NAPI_VERSION
#define NAPI_VERSION 3
#endif
// The declarations must not carry import or export attributes: nothing is linked by name.
#ifndef NAPI_EXTERN
#define NAPI_EXTERN
#endif

#include <node_api.h>
