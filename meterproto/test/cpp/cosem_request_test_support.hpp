// Shared helpers of the request encoder and AARQ tests.
#pragma once

#include <string>

#include "hdlc_test_support.hpp"

namespace meterproto::dlms::request_testing {

using hdlc::testing::from_hex;
using hdlc::testing::messages_of;
using hdlc::testing::to_hex;

}  // namespace meterproto::dlms::request_testing
