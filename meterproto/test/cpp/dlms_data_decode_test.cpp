/*
 * Runs decode_dlms_data on A-XDR bytes given as hex and checks three things: the value's debug
 * text or the error message, and what is left in the buffer. Decoding takes bytes from the front
 * of the ByteBuffer, so the remainder shows where the next value would start. One parameterized
 * body serves all the tables. The tests after them cover the nesting limit, the length reader on
 * its own, and real values that must survive decoding and encoding unchanged.
 */
#include <gtest/gtest.h>

#include <string>

#include "dlms/dlms_data.hpp"
#include "dlms_data_test_support.hpp"

namespace meterproto::dlms {
namespace {

using hdlc::testing::read_peer_vectors;
using testing::buffer_of;
using testing::from_hex;
using testing::repeat;
using testing::to_hex;

// A case sets either value or error and leaves the other null; value alone decides which branch
// the test takes.
struct DecodeCase {
    const char* name;
    // May contain spaces to set elements apart.
    std::string input;
    const char* value;  // debug rendering of the value, or nullptr when the decode fails
    const char* error;  // the failure's message
    // Null skips this check. The short-input cases use that, so how much a cut value consumes
    // before it fails is not fixed by them.
    const char* left;   // hex of what stays in the input
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DecodeCase. The suites pass no name generator and their tests are only numbered; this text is
// what identifies a failing case.
void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.name;
}

class AxdrDecode : public ::testing::TestWithParam<DecodeCase> {};

// The remainder is compared after failures as well as successes, because a failed decode doesn't
// put back what it has read: 07 01 fails on the tag 07 and leaves 01.
TEST_P(AxdrDecode, YieldsTheValueOrTheErrorAndConsumesWhatItRead) {
    const DecodeCase& c = GetParam();
    ByteBuffer input = buffer_of(c.input);
    Result<DlmsData> decoded = decode_dlms_data(input);
    if (c.value != nullptr) {
        // Must be an ASSERT: the next line dereferences the result.
        ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
        EXPECT_EQ(to_debug_string(*decoded), c.value);
    } else {
        // The message after << is evaluated only when the assertion fails, which is just when
        // there is a value to print.
        ASSERT_FALSE(decoded.has_value()) << to_debug_string(*decoded);
        EXPECT_EQ(decoded.error().message(), c.error);
    }
    if (c.left != nullptr) {
        EXPECT_EQ(to_hex(input.view()), c.left);
    }
}

// The first byte is the tag, and numbers after it are big-endian. A bit string counts bits and not
// bytes: 0C is 12 bits and takes 2 bytes, and 81 80 is 128 bits and takes 16. The round-up must
// not wrap in 32 bits, as a short-input case below announces FFFFFFFF bits and expects 536870912
// bytes to be needed. Date, time and date-time have no length byte, since their tags fix the sizes
// at 5, 4 and 12.
INSTANTIATE_TEST_SUITE_P(
    Scalars, AxdrDecode,
    ::testing::Values(
        DecodeCase{"None", "00", "None", nullptr, ""},
        DecodeCase{"U8", "1105", "U8(5)", nullptr, ""},
        DecodeCase{"U8LeavesTheNextByte", "110500", "U8(5)", nullptr, "00"},
        DecodeCase{"BooleanAnyNonZeroIsTrue", "0302", "Boolean(true)", nullptr, ""},
        DecodeCase{"BooleanFalse", "0300", "Boolean(false)", nullptr, ""},
        DecodeCase{"U16BigEndian", "120102", "U16(258)", nullptr, ""},
        DecodeCase{"I8", "0FFF", "I8(-1)", nullptr, ""},
        DecodeCase{"I16", "10FFFE", "I16(-2)", nullptr, ""},
        DecodeCase{"I32", "05FFFFFFFE", "I32(-2)", nullptr, ""},
        DecodeCase{"U32", "0600000100", "U32(256)", nullptr, ""},
        DecodeCase{"I64", "14FFFFFFFFFFFFFFFF", "I64(-1)", nullptr, ""},
        DecodeCase{"U64", "15FFFFFFFFFFFFFFFE", "U64(18446744073709551614)", nullptr, ""},
        DecodeCase{"Enum", "1603", "Enum(3)", nullptr, ""},
        DecodeCase{"F32", "173DCCCCCD", "F32(0.1)", nullptr, ""},
        DecodeCase{"F64", "18C000000000000000", "F64(-2.0)", nullptr, ""},
        DecodeCase{"OctetString", "0902ABCD", "OctetString([171, 205])", nullptr, ""},
        DecodeCase{"EmptyOctetString", "0900", "OctetString([])", nullptr, ""},
        DecodeCase{"Date", "1A07E30C1F02", "Date([7, 227, 12, 31, 2])", nullptr, ""},
        DecodeCase{"DateTime",
                   "1907E30C1F02170000"
                   "00FFC400"
                   "11",
                   "DateTime([7, 227, 12, 31, 2, 23, 0, 0, 0, 255, 196, 0])", nullptr, "11"},
        DecodeCase{"Time", "1B17000000", "Time([23, 0, 0, 0])", nullptr, ""},
        DecodeCase{"BitStringTwelveBitsTakeTwoBytes", "040CA010", "BitString([160, 16])", nullptr,
                   ""},
        DecodeCase{"BitStringLongCount", "048180" + repeat("01", 16),
                   "BitString([1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1])", nullptr, ""},
        DecodeCase{"BitStringOneBit", "040180", "BitString([128])", nullptr, ""},
        DecodeCase{"EmptyBitString", "0400", "BitString([])", nullptr, ""}));

// Both string tags demand UTF-8. In the error, the index is where the valid text ends, and the
// byte count is how much of the broken sequence was still a possible start: in 6A F0 9F 98 28 the
// 6A is fine, three bytes begin a character and 28 breaks it, so 3 bytes from index 1. Text that
// stops inside a character is called incomplete instead. The announced bytes are consumed even
// when they are refused, and no byte beyond them is looked at, so 0A 01 C3 A9 fails although C3 A9
// is a valid character.
INSTANTIATE_TEST_SUITE_P(
    Strings, AxdrDecode,
    ::testing::Values(
        DecodeCase{"Utf8TagYieldsString", "0C03616263", "String(\"abc\")", nullptr, ""},
        DecodeCase{"VisibleString", "0A03616263", "String(\"abc\")", nullptr, ""},
        DecodeCase{"Empty", "0A00", "String(\"\")", nullptr, ""},
        DecodeCase{"MultiByte", "0C09C3A9E282ACF09F9880", "String(\"é€😀\")", nullptr, ""},
        DecodeCase{"LoneContinuation", "0C024180", nullptr,
                   "invalid utf-8 sequence of 1 bytes from index 1", ""},
        DecodeCase{"NotALeadByte", "0C01FF", nullptr,
                   "invalid utf-8 sequence of 1 bytes from index 0", ""},
        DecodeCase{"OverlongTwoByte", "0C02C080", nullptr,
                   "invalid utf-8 sequence of 1 bytes from index 0", ""},
        DecodeCase{"BadSecondByte", "0C0361C328", nullptr,
                   "invalid utf-8 sequence of 1 bytes from index 1", ""},
        DecodeCase{"BadThirdByte", "0C03E28228", nullptr,
                   "invalid utf-8 sequence of 2 bytes from index 0", ""},
        DecodeCase{"BadFourthByte", "0C056AF09F9828", nullptr,
                   "invalid utf-8 sequence of 3 bytes from index 1", ""},
        DecodeCase{"Surrogate", "0C03EDA080", nullptr,
                   "invalid utf-8 sequence of 1 bytes from index 0", ""},
        DecodeCase{"BeyondUnicode", "0C04F4908080", nullptr,
                   "invalid utf-8 sequence of 1 bytes from index 0", ""},
        DecodeCase{"EndsInsideTwoByte", "0C0261C3", nullptr,
                   "incomplete utf-8 byte sequence from index 1", ""},
        DecodeCase{"EndsInsideFourByte", "0C03F09F98", nullptr,
                   "incomplete utf-8 byte sequence from index 0", ""},
        DecodeCase{"CheckedWithinTheAnnouncedLength", "0A01C3A9", nullptr,
                   "incomplete utf-8 byte sequence from index 0", "A9"}));

// Only arrays turn a failed element into Unknown; a structure fails with it. In 01 02 02 02 0D 11
// 11 01 11 05 the BCD takes its 11, the structure around it fails, and the outer array fails too,
// leaving 11 01 11 05. Elements of a compact array carry their own tags here, like those of a
// plain one. Raw data joins neighbouring 81 chunks before decoding: 81 01 11 81 01 05 gives 11 05,
// which is U8(5). A bad tag inside raw data costs an array just that element, since the chunks
// show where it ends.
INSTANTIATE_TEST_SUITE_P(
    ListsAndRawData, AxdrDecode,
    ::testing::Values(
        DecodeCase{"Structure", "0202110112000211", "Structure([U8(1), U16(2)])", nullptr, "11"},
        DecodeCase{"EmptyArray", "0100", "Array([])", nullptr, ""},
        DecodeCase{"CompactArrayYieldsArray", "13011105", "Array([U8(5)])", nullptr, ""},
        DecodeCase{"ArrayLongCount", "018103000000", "Array([None, None, None])", nullptr, ""},
        // An array goes on after an element whose bytes are known and consumed: a BCD's one
        // byte, a string that is not UTF-8, raw data whatever its value.
        DecodeCase{"ArrayGoesOnAfterABcdsByte", "01030D11 121234 125678",
                   "Array([Unknown(\"Unable to cast data\"), U16(4660), U16(22136)])", nullptr,
                   ""},
        DecodeCase{"ArrayGoesOnAfterABadString", "01020C01FF1105",
                   "Array([Unknown(\"Unable to cast data\"), U8(5)])", nullptr, ""},
        DecodeCase{"ArrayGoesOnAfterSeveralFailures", "01040D010C01FF0D021105",
                   "Array([Unknown(\"Unable to cast data\"), Unknown(\"Unable to cast data\"), "
                   "Unknown(\"Unable to cast data\"), U8(5)])",
                   nullptr, ""},
        // Where the failed element ends is unknown: the array fails with its error.
        DecodeCase{"ArrayFailsWithAnUnknownTag", "0102071105", nullptr,
                   "Unknown Data Type code : 7", "1105"},
        DecodeCase{"ArrayFailsWithAByRef", "0102801105", nullptr,
                   "ByRef data type  not implemented yet", "1105"},
        DecodeCase{"ArrayFailsWithAFailedStructure", "0102020211010711 05", nullptr,
                   "Unknown Data Type code : 7", "1105"},
        DecodeCase{"ArrayFailsWithAStructureHoldingABcd", "0102 02020D111101 1105", nullptr,
                   "Binary Coded Decimal data type not implemented yet", "11011105"},
        DecodeCase{"ArrayFailsWithAFailedInnerArray", "0102 0101 07 1105", nullptr,
                   "Unknown Data Type code : 7", "1105"},
        DecodeCase{"StructureFailsWithItsElement", "0202071105", nullptr,
                   "Unknown Data Type code : 7", "1105"},
        DecodeCase{"NestedStructureFailureFailsTheOuter", "020102010D", nullptr,
                   "Binary Coded Decimal data type not implemented yet", ""},
        DecodeCase{"RawData", "81021105", "U8(5)", nullptr, ""},
        DecodeCase{"RawDataJoinsChunks", "810111810105", "U8(5)", nullptr, ""},
        DecodeCase{"RawDataIgnoresWhatItsValueLeaves", "8103110506", "U8(5)", nullptr, ""},
        DecodeCase{"RawDataStopsBeforeAnotherTag", "8102110500", "U8(5)", nullptr, "00"},
        DecodeCase{"RawDataOfAStructure", "81070202110112000211", "Structure([U8(1), U16(2)])",
                   nullptr, "11"},
        DecodeCase{"RawDataCutInsideItsValue", "8106020211011202", nullptr,
                   "Unexpected end of A-XDR data [Needed=2, Available=1]", ""},
        DecodeCase{"RawDataInsideAnArrayFailsAsAnElement", "010281020711 1105",
                   "Array([Unknown(\"Unable to cast data\"), U8(5)])", nullptr, ""}));

// The tag is consumed before it is refused. A BCD also takes the byte behind it if there is one;
// without it the message stays the same and doesn't become a short input. The codes 1C and 82 lie
// just past the highest tags accepted in their ranges, 1B and 81.
INSTANTIATE_TEST_SUITE_P(
    RejectedTags, AxdrDecode,
    ::testing::Values(
        DecodeCase{"Bcd", "0D", nullptr, "Binary Coded Decimal data type not implemented yet", ""},
        DecodeCase{"BcdConsumesItsByte", "0D1211", nullptr,
                   "Binary Coded Decimal data type not implemented yet", "11"},
        DecodeCase{"ByRef", "80", nullptr, "ByRef data type  not implemented yet", ""},
        DecodeCase{"Unknown254", "FE", nullptr, "Unknown Data Type code : 254", ""},
        DecodeCase{"Unassigned7", "0701", nullptr, "Unknown Data Type code : 7", "01"},
        DecodeCase{"Unassigned14", "0E", nullptr, "Unknown Data Type code : 14", ""},
        DecodeCase{"AboveTime", "1C", nullptr, "Unknown Data Type code : 28", ""},
        DecodeCase{"AboveRawData", "82", nullptr, "Unknown Data Type code : 130", ""}));

// Every field cut short, and huge counts with little behind them: always a short input, never
// an allocation of the announced size, and never an element turned into Unknown.
INSTANTIATE_TEST_SUITE_P(
    ShortInputs, AxdrDecode,
    ::testing::Values(DecodeCase{"Empty", "", nullptr,
                                 "Unexpected end of A-XDR data [Needed=1, Available=0]", nullptr},
                      DecodeCase{"ArrayCount", "01", nullptr,
                                 "Unexpected end of A-XDR data [Needed=1, Available=0]", nullptr},
                      DecodeCase{"ArrayCountPrefix", "0182 00", nullptr,
                                 "Unexpected end of A-XDR data [Needed=3, Available=2]", nullptr},
                      DecodeCase{"ArrayElements", "01021105", nullptr,
                                 "Unexpected end of A-XDR data [Needed=1, Available=0]", nullptr},
                      DecodeCase{"ArrayElementAfterUnknown", "01020C01FF11", nullptr,
                                 "Unexpected end of A-XDR data [Needed=1, Available=0]", nullptr},
                      DecodeCase{"ArrayHugeCount", "0184FFFFFFFF1105", nullptr,
                                 "Unexpected end of A-XDR data [Needed=1, Available=0]", nullptr},
                      DecodeCase{"CompactArrayHugeCount", "1384FFFFFFFF00", nullptr,
                                 "Unexpected end of A-XDR data [Needed=1, Available=0]", nullptr},
                      DecodeCase{"StructureCount", "02", nullptr,
                                 "Unexpected end of A-XDR data [Needed=1, Available=0]", nullptr},
                      DecodeCase{"StructureElements", "02FF1105", nullptr,
                                 "Unexpected end of A-XDR data [Needed=1, Available=0]", nullptr},
                      DecodeCase{"Boolean", "03", nullptr,
                                 "Unexpected end of A-XDR data [Needed=1, Available=0]", nullptr},
                      DecodeCase{"BitStringCount", "0481", nullptr,
                                 "Unexpected end of A-XDR data [Needed=2, Available=1]", nullptr},
                      DecodeCase{"BitStringBytes", "0410AB", nullptr,
                                 "Unexpected end of A-XDR data [Needed=2, Available=1]", nullptr},
                      DecodeCase{"BitStringHugeCount", "0484FFFFFFFF00", nullptr,
                                 "Unexpected end of A-XDR data [Needed=536870912, Available=1]",
                                 nullptr},
                      DecodeCase{"I32", "05000000", nullptr,
                                 "Unexpected end of A-XDR data [Needed=4, Available=3]", nullptr},
                      DecodeCase{"U32", "06", nullptr,
                                 "Unexpected end of A-XDR data [Needed=4, Available=0]", nullptr},
                      DecodeCase{"OctetStringLength", "09", nullptr,
                                 "Unexpected end of A-XDR data [Needed=1, Available=0]", nullptr},
                      DecodeCase{"OctetStringContent", "0905010203", nullptr,
                                 "Unexpected end of A-XDR data [Needed=5, Available=3]", nullptr},
                      DecodeCase{"StringContent", "0A0261", nullptr,
                                 "Unexpected end of A-XDR data [Needed=2, Available=1]", nullptr},
                      DecodeCase{"StringInsideArray", "01010AFF61", nullptr,
                                 "Unexpected end of A-XDR data [Needed=255, Available=1]", nullptr},
                      DecodeCase{"I8", "0F", nullptr,
                                 "Unexpected end of A-XDR data [Needed=1, Available=0]", nullptr},
                      DecodeCase{"I16", "1000", nullptr,
                                 "Unexpected end of A-XDR data [Needed=2, Available=1]", nullptr},
                      DecodeCase{"U8", "11", nullptr,
                                 "Unexpected end of A-XDR data [Needed=1, Available=0]", nullptr},
                      DecodeCase{"U16", "12", nullptr,
                                 "Unexpected end of A-XDR data [Needed=2, Available=0]", nullptr},
                      DecodeCase{"I64", "1400000000000000", nullptr,
                                 "Unexpected end of A-XDR data [Needed=8, Available=7]", nullptr},
                      DecodeCase{"U64", "15", nullptr,
                                 "Unexpected end of A-XDR data [Needed=8, Available=0]", nullptr},
                      DecodeCase{"Enum", "16", nullptr,
                                 "Unexpected end of A-XDR data [Needed=1, Available=0]", nullptr},
                      DecodeCase{"F32", "17000000", nullptr,
                                 "Unexpected end of A-XDR data [Needed=4, Available=3]", nullptr},
                      DecodeCase{"F64", "18", nullptr,
                                 "Unexpected end of A-XDR data [Needed=8, Available=0]", nullptr},
                      DecodeCase{"DateTime", "190000000000000000000000", nullptr,
                                 "Unexpected end of A-XDR data [Needed=12, Available=11]", nullptr},
                      DecodeCase{"Date", "1A00000000", nullptr,
                                 "Unexpected end of A-XDR data [Needed=5, Available=4]", nullptr},
                      DecodeCase{"Time", "1B000000", nullptr,
                                 "Unexpected end of A-XDR data [Needed=4, Available=3]", nullptr},
                      DecodeCase{"RawDataLength", "81", nullptr,
                                 "Unexpected end of A-XDR data [Needed=1, Available=0]", nullptr},
                      DecodeCase{"RawDataChunk", "810211", nullptr,
                                 "Unexpected end of A-XDR data [Needed=2, Available=1]", nullptr},
                      DecodeCase{"RawDataSecondChunkLength", "81011181", nullptr,
                                 "Unexpected end of A-XDR data [Needed=1, Available=0]", nullptr},
                      DecodeCase{"RawDataSecondChunk", "8101118101", nullptr,
                                 "Unexpected end of A-XDR data [Needed=1, Available=0]", nullptr},
                      DecodeCase{"RawDataValue", "810111", nullptr,
                                 "Unexpected end of A-XDR data [Needed=1, Available=0]", nullptr},
                      DecodeCase{"RawDataValueInsideArray", "0102810111 1105", nullptr,
                                 "Unexpected end of A-XDR data [Needed=1, Available=0]", nullptr}));

// Going too deep has to fail the whole decode. Were it treated like a bad element, the arrays
// around it would turn it into Unknown and report success.
TEST(AxdrDecoder, NestingDepthIsBoundedEvenInsideArrays) {
    const std::string limit_error = "Nesting depth limit exceeded [Max=64]";
    // 63 arrays of one element around an empty one make 64 levels, exactly the limit.
    ByteBuffer deepest = buffer_of(repeat("0101", 63) + "0100");
    Result<DlmsData> at_limit = decode_dlms_data(deepest);
    ASSERT_TRUE(at_limit.has_value()) << at_limit.error().message();
    // The deepest accepted input is also read to its end.
    EXPECT_TRUE(deepest.empty());

    struct Deep {
        const char* name;
        std::string input;
    };
    // The first case has 65 levels, one too many. The long ones never supply an innermost value,
    // so the limit must be noticed on the way down, before the end of the input could be reported.
    // Without a limit, a recursive decoder could run out of stack on them.
    const Deep cases[] = {
        {"one array beyond the limit", repeat("0101", 64) + "0100"},
        {"100000 nested array tags", repeat("0101", 100000)},
        {"100000 nested structures", repeat("0201", 100000)},
        {"100000 nested compact arrays", repeat("1301", 100000)},
    };
    for (const Deep& c : cases) {
        ByteBuffer input = buffer_of(c.input);
        Result<DlmsData> decoded = decode_dlms_data(input);
        ASSERT_FALSE(decoded.has_value()) << c.name;
        EXPECT_EQ(decoded.error().message(), limit_error) << c.name;
    }

    // Raw data nests too: each wrapper is a level, however the chunks are cut.
    Bytes value = from_hex("1105");
    // Starts from the two bytes of U8(5). Each round adds a tag and a length byte, so after 70
    // rounds the value has 142 bytes and is 6 wrappers past the limit.
    for (int level = 0; level < 70; ++level) {
        Bytes wrapped;
        // Cuts the value into chunks of at most 255 bytes, the most that the single length byte
        // written below can state. The test for at == 0 makes sure that even an empty value would
        // get one chunk.
        for (size_t at = 0; at < value.size() || at == 0; at += 255) {
            const size_t length = std::min<size_t>(255, value.size() - at);
            wrapped.push_back(0x81);
            wrapped.push_back(static_cast<uint8_t>(length));
            wrapped.insert(wrapped.end(), value.begin() + static_cast<std::ptrdiff_t>(at),
                           value.begin() + static_cast<std::ptrdiff_t>(at + length));
        }
        // Replaces the value only after the loop, which still reads the old one while it fills the
        // new wrapper.
        value = std::move(wrapped);
    }
    ByteBuffer raw(value);
    Result<DlmsData> decoded = decode_dlms_data(raw);
    ASSERT_FALSE(decoded.has_value());
    // The same message as for arrays: wrappers and containers are held to the same limit.
    EXPECT_EQ(decoded.error().message(), limit_error);
}

struct LengthCase {
    const char* input;
    uint32_t length;
    // Bytes taken from the input, including a prefix. The input may go on after the length, as in
    // 83 01 02 03, where one byte is taken and three stay.
    size_t consumed;
};

// A byte is itself the length unless it is 81, 82 or 84, which announce 1, 2 or 4 big-endian
// bytes. So 83 means 131 and FF means 255, while 82 01 00 means 256. A longer form than necessary
// is accepted: 81 05 is 5.
TEST(AxdrLength, ReadsEveryFormAndConsumesOnlyIt) {
    const LengthCase cases[] = {
        {"00", 0, 1},
        {"7F", 127, 1},
        {"80", 128, 1},
        {"83010203", 131, 1},  // 0x83 is not a prefix
        {"85", 133, 1},
        {"FF00", 255, 1},
        {"8180", 128, 2},
        {"8105", 5, 2},
        {"820100", 256, 3},
        {"8400010000", 65536, 5},
        {"84FFFFFFFF11", 4294967295u, 5},
    };
    for (const LengthCase& c : cases) {
        ByteBuffer input = buffer_of(c.input);
        // Taken before the read, because the buffer shrinks as bytes are consumed.
        const size_t before = input.size();
        Result<uint32_t> length = read_axdr_length(input);
        ASSERT_TRUE(length.has_value()) << c.input;
        EXPECT_EQ(*length, c.length) << c.input;
        EXPECT_EQ(before - input.size(), c.consumed) << c.input;
    }
    // A length that is cut short consumes nothing, not even its prefix: 82 01 is still whole
    // afterwards. This is unlike a failed value, whose tag is already gone.
    for (const char* cut : {"", "81", "8201", "84000000"}) {
        ByteBuffer input = buffer_of(cut);
        Result<uint32_t> length = read_axdr_length(input);
        ASSERT_FALSE(length.has_value()) << cut;
        EXPECT_EQ(to_hex(input.view()), to_hex(from_hex(cut))) << cut;
    }
}

// Real values from meters and other implementations: every complete one decodes value by value
// and re-encodes to the very same bytes; the data block cut at its boundary is a short input.
TEST(AxdrDecoder, PeerVectorsDecodeAndReencodeByteForByte) {
    SKIP_WITHOUT_PEER_VECTORS();
    int seen = 0;
    for (auto& vector : read_peer_vectors()) {
        // The vectors cover other layers as well; only those marked axdr are decoded here.
        if (vector["layer"] != "axdr") continue;
        ++seen;
        const std::string& id = vector["id"];
        ByteBuffer input = buffer_of(vector["hex"]);
        ByteBuffer reencoded;
        // Stays empty if every value decodes, which is what the comparison after the loop relies
        // on.
        std::string failure;
        // One vector may hold several values in a row. Each call decodes one of them, and its
        // encoding is appended to the same buffer, so the result can be compared as a whole. The
        // loop ends because a successful decode consumes at least its tag.
        while (!input.empty()) {
            Result<DlmsData> value = decode_dlms_data(input);
            if (!value) {
                failure = value.error().message();
                // After a failure the buffer may stand in the middle of a value, so decoding can't
                // go on from there.
                break;
            }
            Result<void> written = encode_dlms_data(*value, reencoded);
            ASSERT_TRUE(written.has_value()) << id << ": " << written.error().message();
        }
        if (vector["kind"] == "axdr-raw-block") {
            // Searching backwards from position 0 can only match at the start, so this tests for a
            // prefix and leaves the byte counts open.
            EXPECT_EQ(failure.rfind("Unexpected end of A-XDR data", 0), 0u)
                << id << ": " << failure;
            // The values before the cut were encoded again but the cut one was not, so comparing
            // the bytes would fail.
            continue;
        }
        // Checked before the bytes, so that a decode error is reported with its message and not
        // just as a difference in length.
        EXPECT_EQ(failure, "") << id;
        EXPECT_EQ(to_hex(reencoded.view()), to_hex(from_hex(vector["hex"]))) << id;
    }
    // Fails if no vector matched the layer, since the loop would then have checked nothing.
    EXPECT_GT(seen, 0);
}

TEST(AxdrDecoder, LoadProfileRowsKeepTheirFields) {
    // Second row of the 24-hour load profile of the peer vectors.
    ByteBuffer input = buffer_of(
        "01020203090C07E2020C0500000000800000110006000186A0"
        "0203090C07E2020C050100000080000011000600018840");
    // The input is an array of two structures with three fields each: a 12-byte octet string, a U8
    // and a U32. The octet string holds a date and time but stays an OctetString, because the tag
    // 09 decides the kind and the content does not.
    Result<DlmsData> decoded = decode_dlms_data(input);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
    const auto* rows = decoded->get_if<kind::Array>();
    // get_if gives null when the value is of another kind, so this has to stop the test before
    // rows is used.
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->value.size(), 2u);
    // Index 1 is in range because the size was asserted just above.
    const auto* row = rows->value[1].get_if<kind::Structure>();
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->value.size(), 3u);
    EXPECT_EQ(row->value[0], DlmsData(kind::OctetString{from_hex("07E2020C0501000000800000")}));
    EXPECT_EQ(row->value[1], DlmsData(kind::U8{0}));
    // The last four bytes are 00 01 88 40, which is 65536 + 34880 = 100416.
    EXPECT_EQ(row->value[2], DlmsData(kind::U32{100416}));
}

}  // namespace
}  // namespace meterproto::dlms
