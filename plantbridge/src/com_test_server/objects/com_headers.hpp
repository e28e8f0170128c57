// What the COM OPC DA test server is written against: the Windows SDK and the OPC DA interfaces
// as the shared server objects see them, the test seam as generated from interfaces/*.idl, and
// the identities under which the server is registered.
#pragma once

#include "com_test_server/objects/identities.hpp"
#include "opc_server/opc_headers.hpp"
#include "test_control.h"
