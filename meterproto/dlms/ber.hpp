// A BER reader for the ACSE elements of the association response: identifier and length
// octets, the four tag classes, universal types decoded by kind, and a bound on nesting.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_buffer.hpp"
#include "core/error_report.hpp"

namespace meterproto::dlms::ber {

enum class TagClass : uint8_t {
    Universal = 0,
    Application = 1,
    ContextSpecific = 2,
    Private = 3,
};

// How the content of an element was decoded. Only universal elements are decoded by type;
// every other class keeps its content octets as they are (Raw).
enum class ValueKind : uint8_t {
    Raw,
    Boolean,
    Integer,
    BitString,
    OctetString,
    Null,
    ObjectIdentifier,
    Enumerated,
    CharacterString,
    Sequence,
    Set,
    OtherUniversal,  // a universal type this reader does not interpret (REAL, times, ...)
};

struct Element {
    TagClass tag_class = TagClass::Universal;
    bool constructed = false;
    uint32_t tag_number = 0;
    ValueKind kind = ValueKind::Raw;
    // The content octets; for a BIT STRING the bytes after the unused-bits octet.
    Bytes content;
    uint8_t unused_bits = 0;        // BIT STRING only, 0 to 7
    std::vector<Element> children;  // SEQUENCE and SET only
};

// Nesting bound for constructed universal elements: the outermost element is level 1.
inline constexpr unsigned kMaxDepth = 50;

struct ReadResult {
    Element element;
    std::span<const uint8_t> rest;  // the bytes after the element
};

// Reads one element from the front of `bytes`. Fails on a truncated or malformed identifier or
// length, on content shorter than its length, on malformed universal content, and on nesting
// deeper than `max_depth`. Indefinite lengths are refused: no ACSE peer of DLMS sends them.
Result<ReadResult> read_element(std::span<const uint8_t> bytes, unsigned max_depth = kMaxDepth);

// Reads elements one after the other until no byte is left.
Result<std::vector<Element>> read_elements(std::span<const uint8_t> bytes,
                                           unsigned max_depth = kMaxDepth);

// The content octets of a byte-like element: raw content, INTEGER, ENUMERATED, BIT STRING (its
// bit bytes), OCTET STRING, OBJECT IDENTIFIER, character strings, uninterpreted universal types.
// BOOLEAN, NULL, SEQUENCE and SET are refused.
Result<Bytes> content_octets(const Element& element);

// A non-negative INTEGER or ENUMERATED of at most 32 significant bits, or a BIT STRING of at
// most 32 significant bits read as a number (first bit most significant).
Result<uint32_t> read_u32(const Element& element);

// "Universal", "Application", "ContextSpecific", "Private".
std::string_view to_debug_string(TagClass tag_class);
std::string_view to_debug_string(ValueKind kind);
// A tag number in decimal.
std::string tag_number_to_debug_string(uint32_t tag_number);

}  // namespace meterproto::dlms::ber
