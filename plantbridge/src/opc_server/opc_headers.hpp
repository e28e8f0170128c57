// What the shared server objects are written against: COM, OLE Automation and the connection
// points (platform/com_sdk.hpp) and the OPC DA interfaces, the stand-in layer's on hosts without
// Windows and on Windows those widl generates from the COM test server's IDL.
#pragma once

#include "platform/com_sdk.hpp"
#ifdef _WIN32
#include <olectl.h>

#include "opcda.h"
#else
#include "platform/opc_da.hpp"
#endif
#include "platform/opc_da_constants.hpp"
