// Fixture helpers shared by the DLMS data tests (hex helpers come from the HDLC tests' support).
#pragma once

#include <string>

#include "hdlc_test_support.hpp"

namespace meterproto::dlms::testing {

using hdlc::testing::buffer_of;
using hdlc::testing::from_hex;
using hdlc::testing::to_hex;

// `text` written `times` times in a row: long hex fixtures of repeated bytes.
inline std::string repeat(const std::string& text, size_t times) {
    std::string out;
    out.reserve(text.size() * times);
    for (size_t i = 0; i < times; ++i) out += text;
    return out;
}

}  // namespace meterproto::dlms::testing
