// Arbitrary bytes through the A-XDR decoder, value after value. Every decoded value that has an
// encoding must encode, and its encoding must decode to a value that encodes to the same bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

#include "dlms/dlms_data.hpp"
#include "fuzz_checks.hpp"

namespace {

using meterproto::ByteBuffer;
using meterproto::Bytes;
using meterproto::Result;
using meterproto::dlms::decode_dlms_data;
using meterproto::dlms::DlmsData;
using meterproto::dlms::DlmsDataList;
using meterproto::dlms::encode_dlms_data;
using meterproto::dlms::to_debug_string;
using meterproto::fuzzing::require;
namespace kind = meterproto::dlms::kind;

constexpr size_t kMaxCount = 255;

// Values without an encoding: an Unknown left by a failed array element, and anything longer
// than the encoder's limit of 255 bytes or elements (the decoder reads longer ones).
bool has_encoding(const DlmsData& value) {
    if (value.is<kind::Unknown>()) return false;
    if (const auto* bits = value.get_if<kind::BitString>()) return bits->value.size() <= kMaxCount;
    if (const auto* octets = value.get_if<kind::OctetString>()) {
        return octets->value.size() <= kMaxCount;
    }
    if (const auto* text = value.get_if<kind::String>()) return text->value.size() <= kMaxCount;
    const DlmsDataList* elements = nullptr;
    if (const auto* array = value.get_if<kind::Array>()) elements = &array->value;
    if (const auto* structure = value.get_if<kind::Structure>()) elements = &structure->value;
    if (elements == nullptr) return true;
    if (elements->size() > kMaxCount) return false;
    for (const DlmsData& element : *elements) {
        if (!has_encoding(element)) return false;
    }
    return true;
}

void check_re_encodes(const DlmsData& value) {
    ByteBuffer encoded;
    require(encode_dlms_data(value, encoded).has_value());
    const Bytes first(encoded.view().begin(), encoded.view().end());
    Result<DlmsData> back = decode_dlms_data(encoded);
    require(back.has_value());
    require(encoded.empty());
    ByteBuffer again;
    require(encode_dlms_data(*back, again).has_value());
    require(Bytes(again.view().begin(), again.view().end()) == first);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteBuffer input(std::span<const uint8_t>(data, size));
    while (!input.empty()) {
        const size_t before = input.size();
        Result<DlmsData> value = decode_dlms_data(input);
        require(input.size() < before);  // at least the tag is read
        if (!value) break;
        require(!to_debug_string(*value).empty());
        if (has_encoding(*value)) check_re_encodes(*value);
    }
    return 0;
}
