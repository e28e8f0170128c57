// Arbitrary bytes as an AARE element, and through the BER reader on its own. A decoded AARE
// must hold codes of its enumerations and bit strings whose count fits their bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "dlms/aare.hpp"
#include "dlms/ber.hpp"
#include "fuzz_checks.hpp"

namespace {

using meterproto::Result;
using namespace meterproto::dlms;
using meterproto::fuzzing::check_bit_count;
using meterproto::fuzzing::require;

// Every accessor of the reader on every element of a tree.
void walk(const ber::Element& element) {
    (void)ber::content_octets(element);
    (void)ber::read_u32(element);
    (void)bit_string_from_ber(element);
    require(element.kind != ber::ValueKind::BitString || element.unused_bits <= 7);
    for (const ber::Element& child : element.children) walk(child);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> input(data, size);

    Result<AareParameters> decoded = decode_aare(input);
    Result<AareParameters> expected = expect_aare(input);
    require(decoded.has_value() == expected.has_value());
    if (decoded.has_value()) {
        require(*decoded == *expected);
        require(static_cast<uint8_t>(decoded->result) <= 2);
        require(static_cast<uint8_t>(decoded->result_src_diagnostic) <= 14);
        check_bit_count(decoded->responder_acse_requirements);
        check_bit_count(decoded->responding_authentication_value);
    } else {
        require(expected.error().message() == "Error parsing aare object");
        require(expected.error().cause() != nullptr);
    }

    Result<std::vector<ber::Element>> elements = ber::read_elements(input);
    if (elements.has_value()) {
        for (const ber::Element& element : *elements) walk(element);
    }
    return 0;
}
