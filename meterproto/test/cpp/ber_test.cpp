// The BER reader: identifiers, lengths, universal kinds, nesting bound, numbers.
#include "dlms/ber.hpp"

#include <gtest/gtest.h>

#include <string>

#include "response_test_support.hpp"

namespace meterproto::dlms::ber {
namespace {

using response_testing::from_hex;

// The name becomes part of the generated test name, so it must be unique within its table and made
// of letters, digits or underscores. rest_size is the number of octets left over after the
// element.
struct ReadCase {
    const char* name;
    const char* input;
    TagClass tag_class;
    bool constructed;
    uint32_t tag_number;
    ValueKind kind;
    const char* content;  // hex
    size_t rest_size;
};

class BerReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(BerReadTest, ReadsOneElement) {
    const ReadCase& c = GetParam();
    const Bytes input = from_hex(c.input);
    auto read = read_element(input);
    // Stops here on failure, because the lines below use the element that a failed read does not
    // have.
    ASSERT_TRUE(read) << read.error().message();
    const Element& element = read->element;
    EXPECT_EQ(element.tag_class, c.tag_class);
    EXPECT_EQ(element.constructed, c.constructed);
    EXPECT_EQ(element.tag_number, c.tag_number);
    EXPECT_EQ(element.kind, c.kind);
    // Content excludes the identifier and length octets, and for a bit string also the unused-bits
    // octet: 03 02 07 80 leaves just 80.
    EXPECT_EQ(element.content, from_hex(c.content));
    EXPECT_EQ(read->rest.size(), c.rest_size);
}

// Only universal tags are interpreted; 88 02 07 80 would make a valid bit string but stays Raw, as
// its class does not tell the type. Tag numbers from 31 on come in groups of seven bits: 82 00 is
// 2 * 128 + 0 = 256, and 8F FF FF FF 7F fills exactly 32 bits. Lengths need not be minimal, so 83
// 00 00 01 is read as 1.
INSTANTIATE_TEST_SUITE_P(
    Ber, BerReadTest,
    ::testing::Values(
        ReadCase{"Integer", "02 01 05", TagClass::Universal, false, 2, ValueKind::Integer, "05", 0},
        ReadCase{"OctetStringWithRest", "04 02 AA BB CC", TagClass::Universal, false, 4,
                 ValueKind::OctetString, "AA BB", 1},
        ReadCase{"ObjectIdentifier", "06 07 60 85 74 05 08 01 01", TagClass::Universal, false, 6,
                 ValueKind::ObjectIdentifier, "60 85 74 05 08 01 01", 0},
        // The unused-bits octet is kept apart from the bit bytes.
        ReadCase{"BitString", "03 02 07 80", TagClass::Universal, false, 3, ValueKind::BitString,
                 "80", 0},
        ReadCase{"EmptyBitString", "03 01 00", TagClass::Universal, false, 3, ValueKind::BitString,
                 "", 0},
        ReadCase{"VisibleString", "1A 02 41 42", TagClass::Universal, false, 26,
                 ValueKind::CharacterString, "41 42", 0},
        ReadCase{"Enumerated", "0A 01 01", TagClass::Universal, false, 10, ValueKind::Enumerated,
                 "01", 0},
        ReadCase{"Null", "05 00", TagClass::Universal, false, 5, ValueKind::Null, "", 0},
        ReadCase{"UninterpretedUniversal", "17 01 33", TagClass::Universal, false, 23,
                 ValueKind::OtherUniversal, "33", 0},
        ReadCase{"ApplicationStaysRaw", "61 03 A1 01 00", TagClass::Application, true, 1,
                 ValueKind::Raw, "A1 01 00", 0},
        ReadCase{"ContextSpecificStaysRaw", "88 02 07 80", TagClass::ContextSpecific, false, 8,
                 ValueKind::Raw, "07 80", 0},
        ReadCase{"Private", "C1 00", TagClass::Private, false, 1, ValueKind::Raw, "", 0},
        ReadCase{"HighTagNumber31", "BF 1F 00", TagClass::ContextSpecific, true, 31, ValueKind::Raw,
                 "", 0},
        ReadCase{"HighTagNumberTwoGroups", "9F 82 00 01 FF", TagClass::ContextSpecific, false, 256,
                 ValueKind::Raw, "FF", 0},
        ReadCase{"HighTagNumber32Bits", "9F 8F FF FF FF 7F 00", TagClass::ContextSpecific, false,
                 0xFFFFFFFF, ValueKind::Raw, "", 0},
        ReadCase{"LongFormLength", "04 81 02 01 02", TagClass::Universal, false, 4,
                 ValueKind::OctetString, "01 02", 0},
        ReadCase{"LongFormLengthLeadingZeros", "04 83 00 00 01 09", TagClass::Universal, false, 4,
                 ValueKind::OctetString, "09", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The outer length 8 covers a three-octet integer and a five-octet inner sequence, which is
// decoded in turn down to its octet string.
TEST(BerRead, SequenceChildrenAreDecoded) {
    const Bytes input = from_hex("30 08 02 01 01 30 03 04 01 AA");
    auto read = read_element(input);
    ASSERT_TRUE(read) << read.error().message();
    ASSERT_EQ(read->element.kind, ValueKind::Sequence);
    // The child counts are asserted before indexing, since reading past the end of children would
    // be undefined.
    ASSERT_EQ(read->element.children.size(), 2u);
    EXPECT_EQ(read->element.children[0].kind, ValueKind::Integer);
    ASSERT_EQ(read->element.children[1].children.size(), 1u);
    EXPECT_EQ(read->element.children[1].children[0].content, from_hex("AA"));
}

// The message is compared in full, so a change of wording in the reader has to be made here as
// well.
struct FailCase {
    const char* name;
    const char* input;
    const char* message;
};

class BerFailTest : public ::testing::TestWithParam<FailCase> {};

TEST_P(BerFailTest, RefusesMalformedInput) {
    const FailCase& c = GetParam();
    const Bytes input = from_hex(c.input);
    auto read = read_element(input);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message(), c.message);
}

// The overflow rows sit just past the limit: tag groups 90 80 80 80 00 and length octets 01 00 00
// 00 00 both give 2^32. 04 FF announces 127 length octets and is refused for its size, not for the
// missing data. In 06 02 2B 86 the last octet has its top bit set, so another one should follow. A
// child is bounded by its parent's content, hence Available=1 in the last row, and its message
// comes out unchanged.
INSTANTIATE_TEST_SUITE_P(
    Ber, BerFailTest,
    ::testing::Values(
        FailCase{"Empty", "", "Not enough data for a BER identifier"},
        FailCase{"NoLength", "02", "Not enough data for a BER length"},
        FailCase{"HighTagUnfinished", "BF 81", "Not enough data for a BER tag number"},
        FailCase{"HighTagTooLarge", "9F 90 80 80 80 00 00", "BER tag number does not fit 32 bits"},
        FailCase{"LongLengthTruncated", "04 82 01", "Not enough data for a BER length"},
        FailCase{"LengthOverflow", "04 85 01 00 00 00 00", "BER length does not fit 32 bits"},
        FailCase{"ReservedLength", "04 FF", "BER length does not fit 32 bits"},
        FailCase{"Indefinite", "30 80 00 00", "Indefinite BER length is not supported"},
        FailCase{"ContentShort", "04 05 01 02 03 04",
                 "BER content shorter than its length [Length=5, Available=4]"},
        FailCase{"HugeLength", "04 84 FF FF FF FF 00",
                 "BER content shorter than its length [Length=4294967295, Available=1]"},
        FailCase{"EmptyInteger", "02 00", "Malformed BER Integer content"},
        FailCase{"LongBoolean", "01 02 00 00", "Malformed BER Boolean content"},
        FailCase{"NullWithContent", "05 01 00", "Malformed BER Null content"},
        FailCase{"UnusedBitsAboveSeven", "03 02 08 00", "Malformed BER BitString content"},
        FailCase{"UnusedBitsWithoutData", "03 01 01", "Malformed BER BitString content"},
        FailCase{"OidUnfinishedGroup", "06 02 2B 86", "Malformed BER ObjectIdentifier content"},
        FailCase{"PrimitiveSequence", "10 00", "Unsupported BER encoding form for Sequence"},
        FailCase{"ConstructedOctetString", "24 03 04 01 AA",
                 "Unsupported BER encoding form for OctetString"},
        FailCase{"MalformedChild", "30 03 02 02 01",
                 "BER content shorter than its length [Length=2, Available=1]"}),
    [](const auto& info) { return std::string(info.param.name); });

// n nested SEQUENCEs, the innermost empty.
Bytes nested_sequences(size_t levels) {
    // Builds from the inside out, because a header needs the size of what it encloses. The first
    // round wraps nothing and gives 30 00.
    Bytes bytes;
    for (size_t i = 0; i < levels; ++i) {
        Bytes outer{0x30};
        if (bytes.size() < 0x80) {
            outer.push_back(static_cast<uint8_t>(bytes.size()));
        } else {
            // Needed once the inner part reaches 128 octets, which is after 64 levels of two
            // octets each. The one length octet holds up to 255, which keeps this helper to at
            // most 107 levels; the 50 and 51 used below stay in the short form.
            outer.push_back(0x81);
            outer.push_back(static_cast<uint8_t>(bytes.size()));
        }
        outer.insert(outer.end(), bytes.begin(), bytes.end());
        bytes = std::move(outer);
    }
    return bytes;
}

// Checks both sides of the bound, with the outermost sequence counted as level one.
TEST(BerRead, NestingBoundIsFiftyLevels) {
    EXPECT_TRUE(read_element(nested_sequences(50)));
    auto too_deep = read_element(nested_sequences(51));
    ASSERT_FALSE(too_deep);
    EXPECT_EQ(too_deep.error().message(), "BER nesting deeper than 50 levels");
}

TEST(BerRead, ReadElementsTakesEveryElementOrNone) {
    // Three elements back to back: 80 01 00, A1 00 and BE 02 04 00. The low five bits of BE give
    // tag number 30.
    auto elements = read_elements(from_hex("80 01 00 A1 00 BE 02 04 00"));
    ASSERT_TRUE(elements);
    ASSERT_EQ(elements->size(), 3u);
    EXPECT_EQ((*elements)[2].tag_number, 30u);
    // Empty input is a success here, whereas read_element refuses it.
    EXPECT_TRUE(read_elements({}));
    // The first element is complete, but A1 05 promises five octets and one follows, so the call
    // fails as a whole.
    EXPECT_FALSE(read_elements(from_hex("80 01 00 A1 05 00")));
}

// The value counts only when ok is true, the message only when it is false.
struct NumberCase {
    const char* name;
    const char* input;
    bool ok;
    uint32_t value;
    const char* message;
};

class BerNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(BerNumberTest, ReadsU32) {
    const NumberCase& c = GetParam();
    const Bytes input = from_hex(c.input);
    auto read = read_element(input);
    // Reading must succeed even in the rows that expect a failure, so that the error checked below
    // comes from read_u32.
    ASSERT_TRUE(read) << read.error().message();
    auto number = read_u32(read->element);
    ASSERT_EQ(number.has_value(), c.ok) << (number ? "" : number.error().message());
    if (c.ok) {
        EXPECT_EQ(*number, c.value);
    } else {
        EXPECT_EQ(number.error().message(), c.message);
    }
}

// Leading zero octets do not count towards the 32 bits, so 00 FF FF FF FF is accepted while 01 00
// 00 00 00 is not. A bit string is read without its unused bits: A0 with four unused is 1010, or
// 0x0A, and five octets with seven unused make 33 bits, one too many. Raw elements are refused
// even if their content looks like a number.
INSTANTIATE_TEST_SUITE_P(
    Ber, BerNumberTest,
    ::testing::Values(NumberCase{"Zero", "02 01 00", true, 0, ""},
                      NumberCase{"SignOctet", "02 05 00 FF FF FF FF", true, 0xFFFFFFFF, ""},
                      NumberCase{"LeadingZeros", "02 06 00 00 00 00 01 02", true, 0x102, ""},
                      NumberCase{"FiveSignificantBytes", "02 05 01 00 00 00 00", false, 0,
                                 "BER number does not fit 32 bits"},
                      NumberCase{"Negative", "02 01 FF", false, 0,
                                 "Negative BER Integer cannot be read as u32"},
                      NumberCase{"Enumerated", "0A 02 01 00", true, 256, ""},
                      NumberCase{"BitStringNumber", "03 02 04 A0", true, 0x0A, ""},
                      NumberCase{"BitString32", "03 05 00 FF FF FF FF", true, 0xFFFFFFFF, ""},
                      NumberCase{"BitString33", "03 06 07 FF FF FF FF 80", false, 0,
                                 "BER number does not fit 32 bits"},
                      NumberCase{"OctetStringIsNoNumber", "04 01 01", false, 0,
                                 "BER element is not a number [Kind=OctetString]"},
                      NumberCase{"ContextSpecificIsNoNumber", "80 01 01", false, 0,
                                 "BER element is not a number [Kind=Raw]"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BerContent, ByteLikeKindsGiveTheirContent) {
    // The bit string row has length 3 because of its unused-bits octet, which is not part of the
    // content, so it gives 01 02 like the others.
    for (const char* input : {"80 02 01 02", "02 02 01 02", "03 03 00 01 02", "04 02 01 02",
                              "06 02 01 02", "0C 02 01 02"}) {
        auto read = read_element(from_hex(input));
        ASSERT_TRUE(read) << input;
        auto content = content_octets(read->element);
        ASSERT_TRUE(content) << input;
        EXPECT_EQ(*content, from_hex("01 02")) << input;
    }
    // A sequence, a set, a boolean and a null read without error but have no octets to hand out,
    // so the refusal comes from content_octets.
    for (const char* input : {"30 00", "31 00", "01 01 FF", "05 00"}) {
        auto read = read_element(from_hex(input));
        ASSERT_TRUE(read) << input;
        EXPECT_FALSE(content_octets(read->element)) << input;
    }
}

}  // namespace
}  // namespace meterproto::dlms::ber
