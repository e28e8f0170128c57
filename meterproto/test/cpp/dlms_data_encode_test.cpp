/*
 * Checks the bytes that encode_dlms_data appends to a ByteBuffer, the errors it returns, and the
 * type codes, renderings and copies of the values it takes. One parameterized body encodes an
 * EncodeCase into an empty buffer and compares error text and bytes; three instantiations feed it
 * scalars, lists and failures. The later encoder tests start from a buffer that already holds
 * bytes, or hand the output to decode_dlms_data, which takes what it reads off the front of the
 * buffer. Expected bytes are hex strings that read as tag, then length or count where the kind has
 * one, then contents.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "dlms/data_types/bit_string.hpp"
#include "dlms/dlms_data.hpp"
#include "dlms_data_test_support.hpp"

namespace meterproto::dlms {
namespace {

using testing::buffer_of;
using testing::from_hex;
using testing::repeat;
using testing::to_hex;

// The expected hex writes this content as repeat("AB", size), so the two fill bytes must stay the
// same.
Bytes filled(size_t size) {
    return Bytes(size, 0xAB);
}

// A None element encodes as the single byte 00, so a list of n of them adds exactly n zero bytes
// after its tag and count.
DlmsDataList nones(size_t count) {
    return DlmsDataList(count, DlmsData{});
}

// Depth counts the arrays themselves, the empty innermost one included: depth 1 is a lone empty
// array, and depth 3 wraps that one twice. The loop starts at 1 for this reason, and depth 0 gives
// the same value as depth 1.
DlmsData nested_arrays(size_t depth) {
    DlmsData value = kind::Array{};
    for (size_t i = 1; i < depth; ++i) value = kind::Array{{std::move(value)}};
    return value;
}

// One row of the parameterized test. On failure, output holds what the encoder had already
// appended when it stopped, so a row fixes both the message and the point of failure.
struct EncodeCase {
    const char* name;
    DlmsData value;
    std::string output;  // hex written, also on failure
    const char* error;   // nullptr when the encoding succeeds
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// EncodeCase. Without it a failing case would be reported as a dump of the struct's raw bytes.
void PrintTo(const EncodeCase& c, std::ostream* os) {
    *os << c.name;
}

// Needs no members: the base class supplies GetParam, and the suites instantiated below run the
// same body.
class AxdrEncode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(AxdrEncode, WritesTheBytesOrFailsLeavingWhatWasWritten) {
    const EncodeCase& c = GetParam();
    ByteBuffer output;
    Result<void> written = encode_dlms_data(c.value, output);
    if (c.error == nullptr) {
        EXPECT_TRUE(written.has_value()) << written.error().message();
    } else {
        // ASSERT rather than EXPECT, because the next line reads error(), which is there only when
        // the encoding failed.
        ASSERT_FALSE(written.has_value());
        EXPECT_EQ(written.error().message(), c.error);
    }
    // Runs for successes and failures alike. Passing the expected text through from_hex and to_hex
    // brings both sides to one spelling, so a fixture may contain spaces, as the I64 row does.
    EXPECT_EQ(to_hex(output.view()), to_hex(from_hex(c.output)));
}

// Numbers are written big-endian at full width: 5000000000 is 0x12A05F200, so I64 pads it to eight
// bytes. Date, DateTime and Time have a fixed size and carry no length. A bit string counts bits
// instead of bytes: A010 is 2 bytes, hence 0x10; 16 bytes are 128 bits, hence 81 80; 32 bytes are
// 256 bits, hence 82 0100.
INSTANTIATE_TEST_SUITE_P(
    Scalars, AxdrEncode,
    ::testing::Values(
        EncodeCase{"None", DlmsData{}, "00", nullptr},
        EncodeCase{"True", kind::Boolean{true}, "0301", nullptr},
        EncodeCase{"False", kind::Boolean{false}, "0300", nullptr},
        EncodeCase{"U8", kind::U8{0xFF}, "11FF", nullptr},
        EncodeCase{"I8", kind::I8{-128}, "0F80", nullptr},
        EncodeCase{"U16", kind::U16{258}, "120102", nullptr},
        EncodeCase{"I16", kind::I16{-2}, "10FFFE", nullptr},
        EncodeCase{"U32", kind::U32{0xDEADBEEF}, "06DEADBEEF", nullptr},
        EncodeCase{"I32", kind::I32{-2}, "05FFFFFFFE", nullptr},
        EncodeCase{"U64", kind::U64{std::numeric_limits<uint64_t>::max()}, "15FFFFFFFFFFFFFFFF",
                   nullptr},
        EncodeCase{"I64", kind::I64{5000000000}, "140000 00012A05F200", nullptr},
        EncodeCase{"F32", kind::F32{0.1f}, "173DCCCCCD", nullptr},
        EncodeCase{"F64", kind::F64{0.1}, "183FB999999999999A", nullptr},
        EncodeCase{"Enum", kind::Enum{3}, "1603", nullptr},
        EncodeCase{"String", kind::String{"abc"}, "0A03616263", nullptr},
        EncodeCase{"StringUTF8", kind::StringUTF8{"abc"}, "0C03616263", nullptr},
        EncodeCase{"OctetString", kind::OctetString{from_hex("ABCD")}, "0902ABCD", nullptr},
        EncodeCase{"BitStringCountsBits", kind::BitString{from_hex("A010")}, "0410A010", nullptr},
        EncodeCase{"BitString16Bytes", kind::BitString{filled(16)}, "048180" + repeat("AB", 16),
                   nullptr},
        EncodeCase{"BitString32BytesTwoByteCount", kind::BitString{filled(32)},
                   "04820100" + repeat("AB", 32), nullptr},
        EncodeCase{"Date", kind::Date{from_hex("07E30C1F02")}, "1A07E30C1F02", nullptr},
        EncodeCase{"DateTime", kind::DateTime{from_hex("07E30C1F02170000 00FFC400")},
                   "1907E30C1F0217000000FFC400", nullptr},
        EncodeCase{"Time", kind::Time{from_hex("17000000")}, "1B17000000", nullptr},
        EncodeCase{"RawDataAsItIs", kind::RawData{from_hex("1105")}, "81021105", nullptr}));

// Counts up to 127 take one byte, and from 128 a leading 81 is added, so 200 becomes 81C8.
// NestedDepthFirst splits into 02 02, the inner array 01 02 with 1101 and 1102, then 120003. In
// TooDeep the 64 outer arrays have each written 0101 before the 65th is refused, and that one
// leaves no tag behind.
INSTANTIATE_TEST_SUITE_P(
    Lists, AxdrEncode,
    ::testing::Values(
        EncodeCase{"EmptyArray", kind::Array{}, "0100", nullptr},
        EncodeCase{"Array127", kind::Array{nones(127)}, "017F" + repeat("00", 127), nullptr},
        EncodeCase{"Array128", kind::Array{nones(128)}, "018180" + repeat("00", 128), nullptr},
        EncodeCase{"Array200", kind::Array{nones(200)}, "0181C8" + repeat("00", 200), nullptr},
        EncodeCase{"Array255", kind::Array{nones(255)}, "0181FF" + repeat("00", 255), nullptr},
        EncodeCase{"CompactArray", kind::CompactArray{{kind::U8{5}}}, "13011105", nullptr},
        EncodeCase{"NestedDepthFirst",
                   kind::Structure{{kind::Array{{kind::U8{1}, kind::U8{2}}}, kind::U16{3}}},
                   "0202010211011102120003", nullptr},
        EncodeCase{"DeepestAllowed", nested_arrays(64), repeat("0101", 63) + "0100", nullptr},
        EncodeCase{"TooDeep", nested_arrays(65), repeat("0101", 64),
                   "Nesting depth limit exceeded [Max=64]"}));

// The rows show how far each failure gets. A size of 256 is refused after the tag is out, so the
// tag stays in the output. "é" takes two bytes in UTF-8, so 128 of them make 256. The limit of a
// bit string is on its bytes: 256 bytes are 2048 bits, which two count bytes could hold, yet it
// fails. Wrong date and time lengths, and kinds that cannot be encoded, fail before any byte is
// written. A structure writes its count first, so 0203 announces three elements although only 1101
// follows.
INSTANTIATE_TEST_SUITE_P(
    Failures, AxdrEncode,
    ::testing::Values(
        EncodeCase{"OctetString256", kind::OctetString{filled(256)}, "09",
                   "out of range integral type conversion attempted"},
        EncodeCase{"StringCountedInUtf8Bytes", kind::String{repeat("é", 128)}, "0A",
                   "out of range integral type conversion attempted"},
        EncodeCase{"StringUTF8TooLong", kind::StringUTF8{std::string(256, 'a')}, "0C",
                   "out of range integral type conversion attempted"},
        EncodeCase{"BitString256Bytes", kind::BitString{filled(256)}, "04",
                   "out of range integral type conversion attempted"},
        EncodeCase{"RawData256", kind::RawData{filled(256)}, "81",
                   "out of range integral type conversion attempted"},
        EncodeCase{"Array256", kind::Array{nones(256)}, "01",
                   "out of range integral type conversion attempted"},
        EncodeCase{"CompactArray256", kind::CompactArray{nones(256)}, "13",
                   "out of range integral type conversion attempted"},
        EncodeCase{"Structure256", kind::Structure{nones(256)}, "02",
                   "out of range integral type conversion attempted"},
        EncodeCase{"Bcd", kind::BinaryCodedDesimal{from_hex("12")}, "",
                   "Binary Coded Decimal data type not implemented yet"},
        EncodeCase{"ByRef", kind::ByRef{1}, "", "ByRef data type  not implemented yet"},
        EncodeCase{"UnknownFailsWithItsText", kind::Unknown{"Unable to cast data"}, "",
                   "Unable to cast data"},
        EncodeCase{"FirstFailingElementStops",
                   kind::Structure{{kind::U8{1}, kind::Unknown{"bad"}, kind::U8{2}}}, "02031101",
                   "bad"},
        EncodeCase{"ShortDate", kind::Date{filled(3)}, "",
                   "Invalid Date length [Expected=5, Actual=3]"},
        EncodeCase{"LongDateTime", kind::DateTime{filled(13)}, "",
                   "Invalid DateTime length [Expected=12, Actual=13]"},
        EncodeCase{"EmptyTime", kind::Time{}, "", "Invalid Time length [Expected=4, Actual=0]"}));

// Octet-strings, both string tags and structures carry their length or element count in the
// A-XDR length form, as arrays do: the byte itself below 128, then 0x81 and one byte.
TEST(AxdrLengthForm, StringsAndStructuresAroundTheOneByteLimitBothWays) {
    // Pairs a count with the hex of its length field, without the tag.
    struct Size {
        size_t count;
        const char* length;
    };
    // 127 is the last count in the short form, 128 the first and 255 the last with one byte after
    // 81. For 130 that byte is 0x82, the same value that introduces a two-byte count, so it must
    // be taken as a plain number here.
    const Size sizes[] = {{127, "7F"}, {128, "8180"}, {130, "8182"}, {255, "81FF"}};
    for (const Size& size : sizes) {
        const std::string text(size.count, 'a');
        // Keeps the value sent apart from the value expected back, since the decoder need not
        // return the same kind.
        struct Form {
            DlmsData sent;
            DlmsData received;  // StringUTF8 comes back as String
            std::string wire;
        };
        // The content bytes differ by kind: AB from filled, 61 for the letter 'a', and 00 for a
        // None element.
        const Form forms[] = {
            {kind::OctetString{filled(size.count)}, kind::OctetString{filled(size.count)},
             "09" + std::string(size.length) + repeat("AB", size.count)},
            {kind::String{text}, kind::String{text},
             "0A" + std::string(size.length) + repeat("61", size.count)},
            {kind::StringUTF8{text}, kind::String{text},
             "0C" + std::string(size.length) + repeat("61", size.count)},
            {kind::Structure{nones(size.count)}, kind::Structure{nones(size.count)},
             "02" + std::string(size.length) + repeat("00", size.count)},
        };
        for (const Form& form : forms) {
            ByteBuffer output;
            // The first six hex digits hold the tag and the whole length field, enough to tell
            // which form failed without printing hundreds of bytes.
            ASSERT_TRUE(encode_dlms_data(form.sent, output).has_value()) << form.wire.substr(0, 6);
            EXPECT_EQ(to_hex(output.view()), to_hex(from_hex(form.wire)));

            // The extra 11 stands behind the value. A decoder that read the length one too high
            // would swallow it, and one that read it too low would leave content in front of it.
            ByteBuffer input = buffer_of(form.wire + "11");
            Result<DlmsData> decoded = decode_dlms_data(input);
            ASSERT_TRUE(decoded.has_value()) << form.wire.substr(0, 6) << ": "
                                             << decoded.error().message();
            EXPECT_EQ(*decoded, form.received) << form.wire.substr(0, 6);
            EXPECT_EQ(to_hex(input.view()), "11") << form.wire.substr(0, 6);
        }
    }
    // Above 255 the decoder reads the two-byte form, which the encoder never writes.
    ByteBuffer octets = buffer_of("09820100" + repeat("AB", 256));
    Result<DlmsData> long_octets = decode_dlms_data(octets);
    ASSERT_TRUE(long_octets.has_value()) << long_octets.error().message();
    EXPECT_EQ(*long_octets, DlmsData(kind::OctetString{filled(256)}));
    // 82 0100 announces 0x0100 = 256 elements, a count that the encoder refuses in the
    // Structure256 case.
    ByteBuffer structure = buffer_of("02820100" + repeat("00", 256));
    Result<DlmsData> long_structure = decode_dlms_data(structure);
    ASSERT_TRUE(long_structure.has_value()) << long_structure.error().message();
    EXPECT_EQ(*long_structure, DlmsData(kind::Structure{nones(256)}));
}

TEST(AxdrEncoder, AppendsAfterWhatTheOutputHolds) {
    // The three bytes already there must survive, and the encoding 1107 must follow them directly.
    ByteBuffer output = buffer_of("E6E600");
    ASSERT_TRUE(encode_dlms_data(kind::U8{7}, output).has_value());
    EXPECT_EQ(to_hex(output.view()), "E6E6001107");
}

// A long encoding outgrows the output's storage many times over, with values that do not fit
// what is left of it: whatever the growth, the output holds the bytes that were there, the list's
// tag and count, then each element's own encoding, up to the failure of the last one if it fails.
TEST(AxdrEncoder, LongOutputIsTheElementsEncodedOneAfterAnother) {
    DlmsDataList elements;
    std::string elements_hex;
    for (size_t i = 0; i < 200; ++i) {
        // Cycles through three kinds so that the sizes keep changing: octet-strings of 0 to 40
        // bytes, fixed five-byte U32 encodings, and strings whose length follows i. At i = 128 the
        // string has 128 characters and so needs the 81 80 length form.
        const DlmsData element = i % 3 == 0   ? DlmsData(kind::OctetString{filled(i % 41)})
                                 : i % 3 == 1 ? DlmsData(kind::U32{static_cast<uint32_t>(i)})
                                              : DlmsData(kind::String{std::string(i % 130, 'a')});
        // A fresh buffer for each element gives its encoding free of any neighbours, and the
        // joined hex becomes the reference for the long output.
        ByteBuffer alone;
        ASSERT_TRUE(encode_dlms_data(element, alone).has_value());
        elements_hex += to_hex(alone.view());
        elements.push_back(element);
    }
    ByteBuffer output = buffer_of("E6E600");
    ASSERT_TRUE(encode_dlms_data(kind::Structure{elements}, output).has_value());
    // 200 elements are 0xC8, so the header after the three old bytes is 02 81 C8.
    EXPECT_EQ(to_hex(output.view()), "E6E6000281C8" + elements_hex);

    // The added element makes the count 201, or 0xC9, and is one byte too long to encode. The
    // failed output therefore keeps the header, the 200 good elements and the lone tag 09 of the
    // last one.
    elements.push_back(kind::OctetString{filled(256)});
    ByteBuffer failed = buffer_of("E6E600");
    Result<void> written = encode_dlms_data(kind::Array{elements}, failed);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().message(), "out of range integral type conversion attempted");
    EXPECT_EQ(to_hex(failed.view()), "E6E6000181C9" + elements_hex + "09");
}

// What the decoder makes of the encoder's bytes: the same value, except for the kinds that the
// wire does not keep apart (CompactArray and StringUTF8 come back as Array and String, raw data
// as the value that it carries).
TEST(AxdrEncoder, DecodingTheEncodingGivesTheValueBack) {
    // The first octet-string has the 12 bytes of a DateTime but must come back as an octet-string,
    // since the tag alone decides the kind. The euro sign takes three bytes, so that string has
    // length 5. The 255-byte bit string has 2040 bits and travels with the count 82 07F8.
    const DlmsData kept[] = {
        kind::Structure{{kind::OctetString{from_hex("07E2020C0500000000800000")}, kind::U8{0},
                         kind::U32{100000}}},
        kind::Array{{kind::F32{-1.5f}, kind::F64{1e300}, kind::I64{-5}, kind::U64{1ull << 63},
                     kind::Boolean{true}, kind::Enum{255}, DlmsData{}}},
        kind::String{"\xE2\x82\xAC 5"},
        kind::BitString{filled(255)},
        kind::Array{nones(255)},
    };
    for (const DlmsData& value : kept) {
        ByteBuffer wire;
        ASSERT_TRUE(encode_dlms_data(value, wire).has_value()) << to_debug_string(value);
        Result<DlmsData> back = decode_dlms_data(wire);
        ASSERT_TRUE(back.has_value()) << back.error().message();
        EXPECT_EQ(*back, value);
        // Decoding consumes the buffer, so an empty one shows that no encoded byte was left
        // unread.
        EXPECT_TRUE(wire.empty());
    }
    struct Folded {
        DlmsData sent;
        DlmsData received;
    };
    // The raw data goes out as 81 02 1105. Its content 1105 is itself an encoded U8, and the
    // decoder returns that inner value rather than the bytes.
    const Folded folded[] = {
        {kind::CompactArray{{kind::U8{5}}}, kind::Array{{kind::U8{5}}}},
        {kind::StringUTF8{"abc"}, kind::String{"abc"}},
        {kind::RawData{from_hex("1105")}, kind::U8{5}},
    };
    for (const Folded& f : folded) {
        ByteBuffer wire;
        ASSERT_TRUE(encode_dlms_data(f.sent, wire).has_value());
        Result<DlmsData> back = decode_dlms_data(wire);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, f.received) << to_debug_string(f.sent);
    }
}

TEST(DlmsDataType, FromByteAcceptsExactlyTheAssignedCodes) {
    std::string accepted;
    // The counter is wider than a byte on purpose: a uint8_t would wrap from 255 to 0 and the loop
    // would never end.
    for (unsigned code = 0; code < 256; ++code) {
        Result<DlmsDataType> type = data_type_from_u8(static_cast<uint8_t>(code));
        if (type) {
            EXPECT_EQ(static_cast<unsigned>(*type), code);
            // Collecting the accepted codes in one string lets a single comparison catch both a
            // missing code and an extra one.
            accepted += std::to_string(code) + " ";
        } else {
            EXPECT_EQ(type.error().message(), "Unknown Data Type code : " + std::to_string(code));
        }
    }
    EXPECT_EQ(accepted, "0 1 2 3 4 5 6 9 10 12 13 15 16 17 18 19 20 21 22 23 24 25 26 27 128 129 ");
}

TEST(DlmsData, EveryKindHasItsTypeCodeAndDebugRendering) {
    struct KindCase {
        DlmsData value;
        DlmsDataType type;
        const char* rendering;
    };
    // Byte contents render as decimal numbers, so 07E3 shows as 7, 227. A whole float keeps its
    // ".0", and quotes and backslashes in strings are escaped. The empty DateTime is fine here,
    // because its length matters only when it is encoded.
    const KindCase cases[] = {
        {DlmsData{}, DlmsDataType::None, "None"},
        {kind::Boolean{true}, DlmsDataType::Boolean, "Boolean(true)"},
        {kind::U8{200}, DlmsDataType::UInt8, "U8(200)"},
        {kind::I8{-5}, DlmsDataType::Int8, "I8(-5)"},
        {kind::U16{65535}, DlmsDataType::UInt16, "U16(65535)"},
        {kind::I16{-300}, DlmsDataType::Int16, "I16(-300)"},
        {kind::U32{4000000000u}, DlmsDataType::UInt32, "U32(4000000000)"},
        {kind::I32{-7}, DlmsDataType::Int32, "I32(-7)"},
        {kind::U64{1}, DlmsDataType::UInt64, "U64(1)"},
        {kind::I64{-9000000000}, DlmsDataType::Int64, "I64(-9000000000)"},
        {kind::F32{2.0f}, DlmsDataType::Float32, "F32(2.0)"},
        {kind::F64{-0.25}, DlmsDataType::Float64, "F64(-0.25)"},
        {kind::String{"a\"b\\"}, DlmsDataType::String, "String(\"a\\\"b\\\\\")"},
        {kind::StringUTF8{"x"}, DlmsDataType::StringUTF8, "StringUTF8(\"x\")"},
        {kind::OctetString{from_hex("0102")}, DlmsDataType::OctetString, "OctetString([1, 2])"},
        {kind::BitString{from_hex("80")}, DlmsDataType::BitString, "BitString([128])"},
        {kind::Date{from_hex("07E30C1F02")}, DlmsDataType::Date, "Date([7, 227, 12, 31, 2])"},
        {kind::DateTime{}, DlmsDataType::DateTime, "DateTime([])"},
        {kind::Time{from_hex("01020304")}, DlmsDataType::Time, "Time([1, 2, 3, 4])"},
        {kind::Array{{DlmsData{}, kind::U8{1}}}, DlmsDataType::Array, "Array([None, U8(1)])"},
        {kind::CompactArray{}, DlmsDataType::CompactArray, "CompactArray([])"},
        {kind::Structure{{kind::Array{}}}, DlmsDataType::Structure, "Structure([Array([])])"},
        {kind::BinaryCodedDesimal{from_hex("12")}, DlmsDataType::BinaryCodedDesimal,
         "BinaryCodedDesimal([18])"},
        {kind::Enum{4}, DlmsDataType::Enum, "Enum(4)"},
        {kind::ByRef{9}, DlmsDataType::ByRef, "ByRef(9)"},
        {kind::RawData{from_hex("00")}, DlmsDataType::RawData, "RawData([0])"},
        {kind::Unknown{"Unable to cast data"}, DlmsDataType::Unknown,
         "Unknown(\"Unable to cast data\")"},
    };
    // Ties the number of rows to the number of alternatives in the variant: a new kind stops the
    // build until the table grows with it.
    static_assert(std::size(cases) == std::variant_size_v<DlmsDataVariant>);
    for (const KindCase& c : cases) {
        EXPECT_EQ(data_type_of(c.value), c.type) << c.rendering;
        EXPECT_EQ(to_debug_string(c.value), c.rendering);
    }
}

TEST(DlmsData, CopiesAreDeepAndIndependent) {
    DlmsData original = kind::Structure{{kind::Array{{kind::OctetString{from_hex("01")}}}}};
    DlmsData copy = original;
    // std::get returns a reference into the copy, so this replaces its whole inner array. If the
    // two values shared their element storage, the original would render as U8(1) too.
    std::get<kind::Structure>(copy.v).value[0] = kind::U8{1};
    EXPECT_EQ(to_debug_string(original), "Structure([Array([OctetString([1])])])");
    EXPECT_EQ(to_debug_string(copy), "Structure([U8(1)])");
}

// This BitString has its own bit count, which need not fill the bytes: 12 bits here in 2 bytes of
// data. kind::BitString above is built from bytes alone, and its count is derived when it is
// encoded.
TEST(BitString, DebugRenderingNamesBothFields) {
    EXPECT_EQ(to_debug_string(BitString{12, from_hex("A010")}),
              "BitString { num_bits: 12, data: [160, 16] }");
    EXPECT_EQ(to_debug_string(BitString{}), "BitString { num_bits: 0, data: [] }");
}

}  // namespace
}  // namespace meterproto::dlms
