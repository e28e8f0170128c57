// IPlantbridgeTestControl over the process's test seam (test_seam.hpp).
#pragma once

#include "com_test_server/objects/com_headers.hpp"

namespace plantbridge::com_test_server {

HRESULT createTestControl(REFIID riid, void** object);

}  // namespace plantbridge::com_test_server
