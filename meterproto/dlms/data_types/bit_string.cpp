/*
 * Renders a bit string with its bytes in decimal: 12 bits in F0 A0 give "num_bits: 12, data: [240,
 * 160]".
 */
#include "dlms/data_types/bit_string.hpp"

namespace meterproto::dlms {

std::string to_debug_string(const BitString& bits) {
    std::string out = "BitString { num_bits: " + std::to_string(bits.num_bits) + ", data: [";
    for (size_t i = 0; i < bits.data.size(); ++i) {
        if (i != 0) out += ", ";
        out += std::to_string(bits.data[i]);
    }
    out += "] }";
    return out;
}

}  // namespace meterproto::dlms
