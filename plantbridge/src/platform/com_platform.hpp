// The one header through which the client core reaches COM, OLE Automation and OPC DA: the
// Windows SDK on Windows, the stand-in layer of this directory elsewhere.
#pragma once

#include "platform/com_sdk.hpp"
#include "platform/opc_da.hpp"
