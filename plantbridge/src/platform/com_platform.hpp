// The one header through which the client core reaches COM, OLE Automation and OPC DA: the
// Windows SDK on Windows, the stand-in layer of this directory elsewhere.
#pragma once

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <comcat.h>
#include <objbase.h>
#include <ocidl.h>
#include <oleauto.h>
#include <windows.h>
#else
#include "platform/com_base.hpp"
#include "platform/connection_points.hpp"
#include "platform/ole_automation.hpp"
#include "platform/text_conversion.hpp"
#endif

#include "platform/opc_da.hpp"
