// What the COM OPC DA test server is written against: the Windows SDK, the OPC DA interfaces and
// the test seam as generated from interfaces/*.idl, the shared OPC constants, and the identities
// under which the server is registered.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <objbase.h>
#include <ocidl.h>
#include <oleauto.h>
#include <olectl.h>
#include <windows.h>

#include "com_test_server/objects/identities.hpp"
#include "opcda.h"
#include "platform/opc_da_constants.hpp"
#include "test_control.h"
