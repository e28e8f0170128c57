#include "dlms/enums.hpp"

#include <string>

namespace meterproto::dlms {

Result<DlmsDataType> data_type_from_u8(uint8_t code) {
    // 7, 8, 11 and 14 are unassigned tags; Unknown (254) only ever marks a value that failed to
    // decode, so no byte on the wire may claim it.
    if (code <= 6 || code == 9 || code == 10 || code == 12 || code == 13 ||
        (code >= 15 && code <= 27) || code == 128 || code == 129) {
        return static_cast<DlmsDataType>(code);
    }
    return ErrorReport("Unknown Data Type code : " + std::to_string(code));
}

}  // namespace meterproto::dlms
