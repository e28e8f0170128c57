#include "hdlc/check_sequence.hpp"

#include <array>
#include <string>

namespace meterproto::hdlc {

namespace {

constexpr uint16_t kFcs16Polynomial = 0x8408;  // x^16 + x^12 + x^5 + 1, bit-reversed

constexpr std::array<uint16_t, 256> make_fcs16_table() {
    std::array<uint16_t, 256> table{};
    for (uint32_t byte = 0; byte < 256; ++byte) {
        uint16_t crc = static_cast<uint16_t>(byte);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ kFcs16Polynomial)
                            : static_cast<uint16_t>(crc >> 1);
        }
        table[byte] = crc;
    }
    return table;
}

constexpr std::array<uint16_t, 256> kFcs16Table = make_fcs16_table();

// The check value as its two bytes read in wire order (low byte first) as a big-endian number.
uint16_t wire_order(uint16_t check) {
    return static_cast<uint16_t>((check << 8) | (check >> 8));
}

Result<void> check_sequence(const char* name, uint16_t received, std::span<const uint8_t> covered,
                            SourceLocation location) {
    const uint16_t expected = wire_order(fcs16(covered));
    if (expected == received) return ok();
    return ErrorReport(std::string("Mismatched ") + name + " [Expected=" +
                           std::to_string(expected) + ", Found=" + std::to_string(received) + "]",
                       location);
}

}  // namespace

uint16_t fcs16(std::span<const uint8_t> bytes) {
    uint16_t crc = 0xFFFF;
    for (const uint8_t byte : bytes) {
        crc = static_cast<uint16_t>((crc >> 8) ^ kFcs16Table[(crc ^ byte) & 0xFF]);
    }
    return static_cast<uint16_t>(~crc);
}

Result<void> check_hcs(uint16_t received, std::span<const uint8_t> covered,
                       SourceLocation location) {
    return check_sequence("HCS", received, covered, location);
}

Result<void> check_fcs(uint16_t received, std::span<const uint8_t> covered,
                       SourceLocation location) {
    return check_sequence("FCS", received, covered, location);
}

}  // namespace meterproto::hdlc
