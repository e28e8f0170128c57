// The checks of the fuzz targets: a property that does not hold aborts, and libFuzzer keeps the
// input that broke it.
#pragma once

#include <cstdlib>
#include <optional>

#include "dlms/data_types/bit_string.hpp"

namespace meterproto::fuzzing {

inline void require(bool condition) {
    if (!condition) std::abort();
}

// A decoded bit string never counts more bits than its bytes hold.
inline void check_bit_count(const std::optional<dlms::BitString>& bits) {
    require(!bits || bits->num_bits <= 8 * bits->data.size());
}

}  // namespace meterproto::fuzzing
