/*
 * Turns BER bytes into a tree of Element values. read_element and read_elements both start at
 * level 1 and end up in read_at_level, which parses one identifier and length, cuts out the
 * content and passes universal content to decode_universal. For SEQUENCE and SET that function
 * goes back through read_sequence one level deeper, so the level argument bounds the recursion.
 * Content is copied into the elements, while the returned rest still points into the caller's
 * bytes. content_octets and read_u32 work afterwards on a decoded element.
 */
#include "dlms/ber.hpp"

#include <limits>

namespace meterproto::dlms::ber {

namespace {

// Universal tag numbers whose content this reader interprets.
constexpr uint32_t kBoolean = 1;
constexpr uint32_t kInteger = 2;
constexpr uint32_t kBitString = 3;
constexpr uint32_t kOctetString = 4;
constexpr uint32_t kNull = 5;
constexpr uint32_t kObjectIdentifier = 6;
constexpr uint32_t kEnumerated = 10;
constexpr uint32_t kUtf8String = 12;
constexpr uint32_t kSequence = 16;
constexpr uint32_t kSet = 17;

// Tags 23 and 24, the two time types, lie between the ranges and so become OtherUniversal.
bool is_character_string(uint32_t tag) {
    return tag == kUtf8String || (tag >= 18 && tag <= 22) || (tag >= 25 && tag <= 30);
}

ValueKind universal_kind(uint32_t tag) {
    switch (tag) {
        case kBoolean:
            return ValueKind::Boolean;
        case kInteger:
            return ValueKind::Integer;
        case kBitString:
            return ValueKind::BitString;
        case kOctetString:
            return ValueKind::OctetString;
        case kNull:
            return ValueKind::Null;
        case kObjectIdentifier:
            return ValueKind::ObjectIdentifier;
        case kEnumerated:
            return ValueKind::Enumerated;
        case kSequence:
            return ValueKind::Sequence;
        case kSet:
            return ValueKind::Set;
        default:
            return is_character_string(tag) ? ValueKind::CharacterString
                                            : ValueKind::OtherUniversal;
    }
}

ErrorReport malformed(ValueKind kind) {
    return ErrorReport("Malformed BER " + std::string(to_debug_string(kind)) + " content");
}

// Declared ahead because decode_universal, read_at_level and read_sequence call each other in a
// cycle.
Result<std::vector<Element>> read_sequence(std::span<const uint8_t> bytes, unsigned level,
                                           unsigned max_depth);

// Fills kind, content, unused_bits and children of a universal element from its content.
Result<void> decode_universal(Element& element, std::span<const uint8_t> content, unsigned level,
                              unsigned max_depth) {
    element.kind = universal_kind(element.tag_number);
    const bool constructed_type =
        element.kind == ValueKind::Sequence || element.kind == ValueKind::Set;
    // Must come before the form check: an uninterpreted type is kept in either form, and a
    // constructed one is not descended into.
    if (element.kind == ValueKind::OtherUniversal) {
        element.content.assign(content.begin(), content.end());
        return ok();
    }
    // The constructed bit must be set for SEQUENCE and SET and clear for the other interpreted
    // kinds. Identifier 0x24 (constructed OCTET STRING) and 0x10 (primitive SEQUENCE) both fail
    // here.
    if (element.constructed != constructed_type) {
        // Constructed strings are legal BER, but no DLMS peer sends them; a primitive
        // SEQUENCE is never legal.
        return ErrorReport("Unsupported BER encoding form for " +
                           std::string(to_debug_string(element.kind)));
    }
    switch (element.kind) {
        case ValueKind::Sequence:
        case ValueKind::Set: {
            // Empty content gives no children and is valid. The element's own content stays empty,
            // since the children hold the data.
            auto children = read_sequence(content, level + 1, max_depth);
            if (!children) return std::move(children).error();
            element.children = std::move(*children);
            return ok();
        }
        case ValueKind::Boolean:
            if (content.size() != 1) return malformed(element.kind);
            break;
        case ValueKind::Null:
            if (!content.empty()) return malformed(element.kind);
            break;
        // Redundant leading octets are accepted here; read_u32 strips leading zeros later.
        case ValueKind::Integer:
        case ValueKind::Enumerated:
            if (content.empty()) return malformed(element.kind);
            break;
        case ValueKind::ObjectIdentifier:
            // The last subidentifier octet must end its group.
            if (content.empty() || (content.back() & 0x80) != 0) return malformed(element.kind);
            break;
        case ValueKind::BitString:
            // The first octet counts the unused bits of the last byte, so 00 alone is the empty
            // string, while 03 alone claims unused bits in a byte that isn't there. Refusing that
            // keeps the bit count in read_u32 from wrapping below zero.
            if (content.empty() || content[0] > 7 || (content.size() == 1 && content[0] != 0)) {
                return malformed(element.kind);
            }
            element.unused_bits = content[0];
            element.content.assign(content.begin() + 1, content.end());
            return ok();
        default:
            break;
    }
    element.content.assign(content.begin(), content.end());
    return ok();
}

Result<ReadResult> read_at_level(std::span<const uint8_t> bytes, unsigned level,
                                 unsigned max_depth) {
    // Checked before any byte is read. With the default of 50, an element at level 50 may be an
    // empty SEQUENCE, but any child of it is refused.
    if (level > max_depth) {
        return ErrorReport("BER nesting deeper than " + std::to_string(max_depth) + " levels");
    }
    size_t pos = 0;
    if (bytes.empty()) return ErrorReport("Not enough data for a BER identifier");
    const uint8_t identifier = bytes[pos++];

    Element element;
    // Two bits give 0 to 3, exactly the TagClass values. For 0x61 the class is Application, the
    // constructed bit is set and the tag number is 1.
    element.tag_class = static_cast<TagClass>(identifier >> 6);
    element.constructed = (identifier & 0x20) != 0;
    uint32_t tag = identifier & 0x1F;
    if (tag == 0x1F) {
        // High tag numbers: base-128 groups, the last one with bit 8 clear.
        tag = 0;
        while (true) {
            if (pos >= bytes.size()) return ErrorReport("Not enough data for a BER tag number");
            const uint8_t group = bytes[pos++];
            // Tested before the shift, which would otherwise push set bits out of the top. As an
            // example, 5F 1F is application tag 31: the low bits 0x1F announce groups, and the
            // single group 0x1F holds the number.
            if (tag > (std::numeric_limits<uint32_t>::max() >> 7)) {
                return ErrorReport("BER tag number does not fit 32 bits");
            }
            tag = (tag << 7) | (group & 0x7F);
            if ((group & 0x80) == 0) break;
        }
    }
    element.tag_number = tag;

    if (pos >= bytes.size()) return ErrorReport("Not enough data for a BER length");
    const uint8_t first_length = bytes[pos++];
    uint64_t length = first_length;
    if (first_length == 0x80) return ErrorReport("Indefinite BER length is not supported");
    if (first_length > 0x80) {
        const size_t count = first_length & 0x7F;
        // Eight bytes are what the 64-bit accumulator holds. Padded lengths therefore pass, as 85
        // 00 00 00 00 05 means 5; the value itself is limited to 32 bits after the loop.
        if (count > 8) return ErrorReport("BER length does not fit 32 bits");
        if (bytes.size() - pos < count) return ErrorReport("Not enough data for a BER length");
        length = 0;
        for (size_t i = 0; i < count; ++i) length = (length << 8) | bytes[pos++];
        if (length > std::numeric_limits<uint32_t>::max()) {
            return ErrorReport("BER length does not fit 32 bits");
        }
    }
    const size_t available = bytes.size() - pos;
    // Compared in 64 bits before narrowing, so both subspans below stay in bounds.
    if (length > available) {
        return ErrorReport("BER content shorter than its length [Length=" + std::to_string(length) +
                           ", Available=" + std::to_string(available) + "]");
    }
    const auto content = bytes.subspan(pos, static_cast<size_t>(length));
    const auto rest = bytes.subspan(pos + static_cast<size_t>(length));

    if (element.tag_class == TagClass::Universal) {
        auto decoded = decode_universal(element, content, level, max_depth);
        if (!decoded) return std::move(decoded).error();
    } else {
        // Holds even when the constructed bit is set: nested elements stay undecoded in content. A
        // caller reaches them by reading that content again, which restarts the nesting count at
        // level 1.
        element.kind = ValueKind::Raw;
        element.content.assign(content.begin(), content.end());
    }
    return ReadResult{std::move(element), rest};
}

Result<std::vector<Element>> read_sequence(std::span<const uint8_t> bytes, unsigned level,
                                           unsigned max_depth) {
    std::vector<Element> elements;
    // Each successful read consumes at least an identifier and a length byte, so the loop ends.
    // One failure discards the elements already read.
    while (!bytes.empty()) {
        auto read = read_at_level(bytes, level, max_depth);
        if (!read) return std::move(read).error();
        elements.push_back(std::move(read->element));
        bytes = read->rest;
    }
    return elements;
}

}  // namespace

Result<ReadResult> read_element(std::span<const uint8_t> bytes, unsigned max_depth) {
    return read_at_level(bytes, 1, max_depth);
}

// Unlike read_element, this tolerates no trailing bytes that do not form a complete element; empty
// input gives an empty list.
Result<std::vector<Element>> read_elements(std::span<const uint8_t> bytes, unsigned max_depth) {
    return read_sequence(bytes, 1, max_depth);
}

Result<Bytes> content_octets(const Element& element) {
    switch (element.kind) {
        case ValueKind::Boolean:
        case ValueKind::Null:
        case ValueKind::Sequence:
        case ValueKind::Set:
            return ErrorReport("BER element is not byte-like [Kind=" +
                               std::string(to_debug_string(element.kind)) + "]");
        default:
            // Numbers come back with their sign octet and padding. A BitString lacks its
            // unused-bits octet, whereas Raw content still includes one if the sender wrote it.
            return element.content;
    }
}

Result<uint32_t> read_u32(const Element& element) {
    std::span<const uint8_t> bytes(element.content);
    switch (element.kind) {
        case ValueKind::Integer:
        case ValueKind::Enumerated: {
            // The reader never produces an empty number, but an Element filled in by hand could
            // be, and the next line reads bytes[0].
            if (bytes.empty()) return malformed(element.kind);
            // The top bit is the sign: 200 must arrive as 00 C8, because C8 alone means -56.
            if ((bytes[0] & 0x80) != 0) {
                return ErrorReport("Negative BER " + std::string(to_debug_string(element.kind)) +
                                   " cannot be read as u32");
            }
            while (bytes.size() > 1 && bytes[0] == 0) bytes = bytes.subspan(1);
            // Measured after the leading zeros are gone, so the five octets 00 FF FF FF FF still
            // give 4294967295.
            if (bytes.size() > 4) return ErrorReport("BER number does not fit 32 bits");
            uint32_t value = 0;
            for (uint8_t byte : bytes) value = (value << 8) | byte;
            return value;
        }
        case ValueKind::BitString: {
            // The bits as one number: drop the unused trailing bits, then the leading zeros.
            uint64_t value = 0;
            unsigned significant = 0;
            // Content A0 with 4 unused bits leaves the four bits 1010, read as 10. An empty string
            // runs no iteration and gives 0.
            const size_t bit_count = bytes.size() * 8 - element.unused_bits;
            for (size_t i = 0; i < bit_count; ++i) {
                const bool bit = (bytes[i / 8] >> (7 - i % 8)) & 1;
                // Leading zeros do not count towards the 32 bits, so a long string with only its
                // last bit set reads as 1.
                if (significant == 0 && !bit) continue;
                if (++significant > 32) return ErrorReport("BER number does not fit 32 bits");
                value = (value << 1) | (bit ? 1 : 0);
            }
            return static_cast<uint32_t>(value);
        }
        default:
            return ErrorReport("BER element is not a number [Kind=" +
                               std::string(to_debug_string(element.kind)) + "]");
    }
}

std::string_view to_debug_string(TagClass tag_class) {
    switch (tag_class) {
        case TagClass::Universal:
            return "Universal";
        case TagClass::Application:
            return "Application";
        case TagClass::ContextSpecific:
            return "ContextSpecific";
        case TagClass::Private:
            return "Private";
    }
    // Reached only for a value outside the enumerators, which the two class bits of an identifier
    // cannot produce.
    return "?";
}

std::string_view to_debug_string(ValueKind kind) {
    switch (kind) {
        case ValueKind::Raw:
            return "Raw";
        case ValueKind::Boolean:
            return "Boolean";
        case ValueKind::Integer:
            return "Integer";
        case ValueKind::BitString:
            return "BitString";
        case ValueKind::OctetString:
            return "OctetString";
        case ValueKind::Null:
            return "Null";
        case ValueKind::ObjectIdentifier:
            return "ObjectIdentifier";
        case ValueKind::Enumerated:
            return "Enumerated";
        case ValueKind::CharacterString:
            return "CharacterString";
        case ValueKind::Sequence:
            return "Sequence";
        case ValueKind::Set:
            return "Set";
        case ValueKind::OtherUniversal:
            return "OtherUniversal";
    }
    return "?";
}

std::string tag_number_to_debug_string(uint32_t tag_number) {
    return std::to_string(tag_number);
}

}  // namespace meterproto::dlms::ber
