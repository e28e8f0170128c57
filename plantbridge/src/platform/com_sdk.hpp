// COM, OLE Automation and the connection points without the OPC DA interfaces: the Windows SDK
// on Windows, the stand-in layer of this directory elsewhere. For code that takes its OPC DA
// declarations from elsewhere (the COM test server's, generated from its IDL).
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
