#include "hdlc/check_sequence.hpp"

#include <array>
#include <cstddef>
#include <string>

namespace meterproto::hdlc {

namespace {

constexpr uint16_t kFcs16Polynomial = 0x8408;  // x^16 + x^12 + x^5 + 1, bit-reversed

using Fcs16Table = std::array<uint16_t, 256>;

constexpr Fcs16Table make_fcs16_table() {
    Fcs16Table table{};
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

// Bytes taken per step by fcs16.
constexpr size_t kSliceBytes = 16;

// Slice k gives what a byte contributes to the CRC when k more zero bytes follow it: slice 0 is
// the standard table, each further slice runs one more zero byte through it.
constexpr std::array<Fcs16Table, kSliceBytes> make_fcs16_slices() {
    std::array<Fcs16Table, kSliceBytes> slices{};
    slices[0] = make_fcs16_table();
    for (size_t k = 1; k < kSliceBytes; ++k) {
        for (size_t byte = 0; byte < 256; ++byte) {
            const uint16_t previous = slices[k - 1][byte];
            slices[k][byte] = static_cast<uint16_t>((previous >> 8) ^ slices[0][previous & 0xFF]);
        }
    }
    return slices;
}

constexpr std::array<Fcs16Table, kSliceBytes> kFcs16Slices = make_fcs16_slices();
constexpr const Fcs16Table& kFcs16Table = kFcs16Slices[0];

uint16_t fcs16_step(uint16_t crc, uint8_t byte) {
    return static_cast<uint16_t>((crc >> 8) ^ kFcs16Table[(crc ^ byte) & 0xFF]);
}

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
    const auto& t = kFcs16Slices;
    uint16_t crc = 0xFFFF;
    const uint8_t* p = bytes.data();
    size_t left = bytes.size();
    // The CRC register is two bytes wide, so only the first two bytes of a step mix with it;
    // the sixteen lookups are independent of each other and overlap in the processor.
    for (; left >= kSliceBytes; left -= kSliceBytes, p += kSliceBytes) {
        crc = static_cast<uint16_t>(
            t[15][(p[0] ^ crc) & 0xFF] ^ t[14][p[1] ^ (crc >> 8)] ^ t[13][p[2]] ^ t[12][p[3]] ^
            t[11][p[4]] ^ t[10][p[5]] ^ t[9][p[6]] ^ t[8][p[7]] ^ t[7][p[8]] ^ t[6][p[9]] ^
            t[5][p[10]] ^ t[4][p[11]] ^ t[3][p[12]] ^ t[2][p[13]] ^ t[1][p[14]] ^ t[0][p[15]]);
    }
    for (; left > 0; --left, ++p) crc = fcs16_step(crc, *p);
    return static_cast<uint16_t>(~crc);
}

uint16_t fcs16_byte_at_a_time(std::span<const uint8_t> bytes) {
    uint16_t crc = 0xFFFF;
    for (const uint8_t byte : bytes) crc = fcs16_step(crc, byte);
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
