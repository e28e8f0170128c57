// A bit string as BER carries it: bit count and the bytes that hold the bits.
#pragma once

#include <cstdint>
#include <string>

#include "core/byte_buffer.hpp"

namespace meterproto::dlms {

struct BitString {
    uint64_t num_bits = 0;  // at most 8 * data.size()
    Bytes data;             // bit i is bit 7 - (i % 8) of byte i / 8

    bool operator==(const BitString&) const = default;
};

// "BitString { num_bits: ..., data: [...] }"
std::string to_debug_string(const BitString& bits);

}  // namespace meterproto::dlms
