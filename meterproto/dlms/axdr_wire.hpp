// The pieces of the A-XDR wire form that every reader of it shares: the sizes of the fixed-size
// kinds, big-endian numbers, and the length form.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace meterproto::dlms {

// Raw data comes in chunks of one plain length byte, chained by this tag while more follow.
inline constexpr uint8_t kRawDataChunkTag = 0x81;
inline constexpr size_t kDateSize = 5;
inline constexpr size_t kDateTimeSize = 12;
inline constexpr size_t kTimeSize = 4;

// Big-endian numbers on the wire, each read or written with one load or store and a byte swap.
template <typename Wire>
Wire byte_swapped(Wire value) {
    if constexpr (sizeof(Wire) == 1) {
        return value;
    } else if constexpr (sizeof(Wire) == 2) {
        return __builtin_bswap16(value);
    } else if constexpr (sizeof(Wire) == 4) {
        return __builtin_bswap32(value);
    } else {
        static_assert(sizeof(Wire) == 8);
        return __builtin_bswap64(value);
    }
}

template <typename Wire>
Wire load_big_endian(const uint8_t* at) {
    Wire value;
    std::memcpy(&value, at, sizeof value);
    if constexpr (std::endian::native == std::endian::little) value = byte_swapped(value);
    return value;
}

template <typename Wire>
void store_big_endian(uint8_t* at, Wire value) {
    if constexpr (std::endian::native == std::endian::little) value = byte_swapped(value);
    std::memcpy(at, &value, sizeof value);
}

// The bytes of an A-XDR length that follow its first byte: one, two and four after 0x81, 0x82 and
// 0x84; none after any other byte, which is the length itself.
constexpr size_t axdr_length_bytes_after(uint8_t first) {
    switch (first) {
        case 0x81:
            return 1;
        case 0x82:
            return 2;
        case 0x84:
            return 4;
        default:
            return 0;
    }
}

// Reads the A-XDR length at `at` and moves `at` past it. Returns 0 when it was read, or else the
// number of bytes the length needs, of which fewer remain before `end` (nothing is consumed then).
inline size_t take_axdr_length(const uint8_t*& at, const uint8_t* end, uint32_t& length) {
    if (at == end) return 1;
    const uint8_t first = *at;
    const size_t extra = axdr_length_bytes_after(first);
    if (extra == 0) [[likely]] {
        ++at;
        length = first;
        return 0;
    }
    if (static_cast<size_t>(end - at) < 1 + extra) return 1 + extra;
    ++at;
    uint32_t value = 0;
    for (size_t i = 0; i < extra; ++i) value = (value << 8) | *at++;
    length = value;
    return 0;
}

}  // namespace meterproto::dlms
