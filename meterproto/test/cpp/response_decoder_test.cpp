// The response decoder: every branch and failure, the empty receive buffer after each call,
// and real responses of the peer vectors (bare APDUs and inside HDLC frames).
#include "dlms/response_decoder.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "dlms/results.hpp"
#include "hdlc/decoder.hpp"
#include "response_test_support.hpp"

namespace meterproto::dlms {
namespace {

using response_testing::from_hex;
using response_testing::messages_of;

// Expected value for a normal GET response. The hex is the undecoded payload after the result
// choice byte, so "11 05" stands for the two bytes 0x11 0x05 and an empty string for a response
// with no data.
CosemPdu get_response(const char* data) {
    return pdu::GetResponse{ResponseData{from_hex(data)}};
}
// Wraps the same ResponseData payload as get_response, but in the ReadResponse alternative of
// CosemPdu.
CosemPdu read_response(const char* data) {
    return pdu::ReadResponse{ResponseData{from_hex(data)}};
}
// Here raw is the block content alone, without the length prefix that precedes it in the input.
CosemPdu data_block(bool last, uint32_t number, const char* raw) {
    return pdu::GetResponseWithDataBlock{DataBlock{last, number, from_hex(raw)}};
}

// One row of the parameterized tests. Whether pdu is set selects the branch the test takes, so
// error is read only when pdu is empty. The name becomes the suffix of the gtest name: letters and
// digits only, and unique within its suite.
struct DecodeCase {
    const char* name;
    const char* input;
    std::optional<CosemPdu> pdu;  // expected on success
    const char* error;            // the message chain on failure
};

// The empty error text is a filler: with pdu set, the test never compares it.
DecodeCase ok(const char* name, const char* input, CosemPdu pdu) {
    return {name, input, std::move(pdu), ""};
}
// The error has to be the whole chain as messages_of renders it, causes included, because the test
// compares for equality and not for a substring.
DecodeCase fails(const char* name, const char* input, const char* error) {
    return {name, input, std::nullopt, error};
}

// Carries no state of its own. Each suite instantiated below feeds its rows through the single
// TEST_P body, so a new case needs only a new row.
class ResponseDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

// The buffer is checked before the outcome, because a failing ASSERT returns from the body at
// once. That way the rule that the decoder leaves nothing behind is tested for success and failure
// alike.
TEST_P(ResponseDecodeTest, DecodesAndLeavesTheBufferEmpty) {
    const DecodeCase& c = GetParam();
    ByteBuffer receive;
    auto decoded = decode_cosem_response(receive, from_hex(c.input));
    EXPECT_TRUE(receive.empty());
    if (c.pdu) {
        // The streamed text is evaluated only when the assertion fails, so error() is not called
        // on a successful result. The mirrored line in the other branch relies on the same for
        // *decoded.
        ASSERT_TRUE(decoded) << messages_of(decoded.error());
        EXPECT_EQ(*decoded, *c.pdu) << to_debug_string(*decoded);
    } else {
        ASSERT_FALSE(decoded) << to_debug_string(*decoded);
        EXPECT_EQ(messages_of(decoded.error()), c.error);
    }
}

// A response has to open with E6 E7 00. RequestLlc puts E6 E6 00 before an otherwise well-formed
// GET response, so the prefix alone causes its refusal. NoTag has the full prefix and nothing
// more, which passes the prefix check and fails at the next byte.
INSTANTIATE_TEST_SUITE_P(
    Llc, ResponseDecodeTest,
    ::testing::Values(fails("Empty", "", "Bad LLC bytes received"),
                      fails("TwoBytes", "E6 E7", "Bad LLC bytes received"),
                      fails("RequestLlc", "E6 E6 00 C4 01 C1 00 09 00", "Bad LLC bytes received"),
                      fails("NoTag", "E6 E7 00", "Response ends before its tag")),
    [](const auto& info) { return std::string(info.param.name); });

// Two different refusals. A byte that is no known command, such as 02 or FF, is reported with its
// decimal value. A known command that is not a response this decoder handles, such as 60 or C5,
// gets the fixed text without a number.
INSTANTIATE_TEST_SUITE_P(
    Command, ResponseDecodeTest,
    ::testing::Values(fails("Two", "E6 E7 00 02", "Unsupported Dlms Command: 2"),
                      fails("Max", "E6 E7 00 FF", "Unsupported Dlms Command: 255"),
                      fails("Aarq", "E6 E7 00 60 00", "Unexpected command received"),
                      fails("SetResponse", "E6 E7 00 C5 01 81 00", "Unexpected command received"),
                      fails("ExceptionResponse", "E6 E7 00 D8 01 01",
                            "Unexpected command received"),
                      fails("Release", "E6 E7 00 63 03 80 01 00", "Unexpected command received")),
    [](const auto& info) { return std::string(info.param.name); });

// Layout after the prefix: tag C4, choice 01, invoke id and priority C1, result choice, then the
// data or an error code. Data runs to the end of the input and may be empty. Under result choice
// 01 every code fails, even 00, whose text is "Success"; FA is 250, "Other". Codes 05 and 0A are
// no members of the enumeration, so the conversion failure appears as the cause. Choice 03 is
// recognised but refused, with a different cause than the invalid 00 and 04. Truncated input names
// the field that is missing and has no cause.
INSTANTIATE_TEST_SUITE_P(
    GetNormal, ResponseDecodeTest,
    ::testing::Values(
        ok("Data", "E6 E7 00 C4 01 C1 00 11 05", get_response("11 05")),
        ok("EmptyData", "E6 E7 00 C4 01 C1 00", get_response("")),
        fails("ReadWriteDenied", "E6 E7 00 C4 01 C1 01 03", "Data access error: Read/Write denied"),
        fails("SuccessAsError", "E6 E7 00 C4 01 C1 01 00", "Data access error: Success"),
        fails("Other", "E6 E7 00 C4 01 C1 01 FA", "Data access error: Other"),
        fails("CodeFive", "E6 E7 00 C4 01 C1 01 05",
              "Unsupported data received <- Invalid value for Data Access Result"),
        fails("CodeTen", "E6 E7 00 C4 01 C1 01 0A",
              "Unsupported data received <- Invalid value for Data Access Result"),
        fails("ResultChoiceTwo", "E6 E7 00 C4 01 C1 02 00",
              "Unsupported data received <- Invalid get data result received"),
        fails("ChoiceZero", "E6 E7 00 C4 00",
              "Unsupported data received <- Invalid get response received"),
        fails("ChoiceFour", "E6 E7 00 C4 04 C1 00",
              "Unsupported data received <- Invalid get response received"),
        fails("WithList", "E6 E7 00 C4 03 C1 02 00 11 05 00 11 06",
              "Unsupported data received <- Unexpected response received"),
        fails("NoChoice", "E6 E7 00 C4", "Response ends before its get response choice"),
        fails("NoInvokeId", "E6 E7 00 C4 01", "Response ends before its invoke id and priority"),
        fails("NoResultChoice", "E6 E7 00 C4 01 C1", "Response ends before its get data result"),
        fails("NoCode", "E6 E7 00 C4 01 C1 01", "Response ends before its data access result")),
    [](const auto& info) { return std::string(info.param.name); });

// Layout after C4 02 C1: last block flag, four-byte big-endian block number, result choice,
// length, raw data. In LastBlock, 01 gives true, 00 00 00 07 gives 7, 00 selects raw data and 04
// covers AA BB CC DD. The number 00 01 00 00 in NotLast is 0x10000, which would come out
// differently in another byte order. Prefixes 81, 82 and 84 announce one, two and four length
// bytes. LongFormShortRawData declares 81 80, that is 128 bytes, and supplies one; ShortLength has
// only one of the two length bytes that 82 requires.
INSTANTIATE_TEST_SUITE_P(
    GetDataBlock, ResponseDecodeTest,
    ::testing::Values(
        ok("LastBlock", "E6 E7 00 C4 02 C1 01 00 00 00 07 00 04 AA BB CC DD",
           data_block(true, 7, "AA BB CC DD")),
        ok("NotLast", "E6 E7 00 C4 02 C1 00 00 01 00 00 00 05 AA BB CC DD EE",
           data_block(false, 0x10000, "AA BB CC DD EE")),
        ok("AnyNonzeroIsLast", "E6 E7 00 C4 02 C1 7F FF FF FF FF 00 01 AA",
           data_block(true, 0xFFFFFFFF, "AA")),
        ok("LengthOneByteForm", "E6 E7 00 C4 02 C1 00 00 00 00 01 00 81 02 AA BB",
           data_block(false, 1, "AA BB")),
        ok("LengthTwoByteForm", "E6 E7 00 C4 02 C1 00 00 00 00 01 00 82 00 02 AA BB",
           data_block(false, 1, "AA BB")),
        ok("LengthFourByteForm", "E6 E7 00 C4 02 C1 00 00 00 00 01 00 84 00 00 00 01 AA",
           data_block(false, 1, "AA")),
        // The declared length ends the block: what follows it is not block content.
        ok("BytesAfterTheBlockDropped", "E6 E7 00 C4 02 C1 01 00 00 00 07 00 02 AA BB CC",
           data_block(true, 7, "AA BB")),
        // Fewer bytes than declared: a truncated block is refused, not passed on as complete.
        fails("ShortRawData", "E6 E7 00 C4 02 C1 01 00 00 00 07 00 82 00 04 AA BB",
              "Response ends before its raw data"),
        fails("LongFormShortRawData", "E6 E7 00 C4 02 C1 00 00 00 00 01 00 81 80 AA",
              "Response ends before its raw data"),
        // As in the A-XDR codec, 0x83 is no prefix: it is the length 131 itself.
        fails("Length83IsTheLength", "E6 E7 00 C4 02 C1 00 00 00 00 01 00 83 00 00 AA",
              "Response ends before its raw data"),
        ok("NoRawData", "E6 E7 00 C4 02 C1 01 00 00 00 02 00 00", data_block(true, 2, "")),
        fails("HardwareFault", "E6 E7 00 C4 02 C1 01 00 00 00 13 01 01",
              "Data access error: Hardware fault"),
        fails("BadCode", "E6 E7 00 C4 02 C1 01 00 00 00 13 01 07",
              "Unsupported data received <- Invalid value for Data Access Result"),
        fails("ResultChoiceThree", "E6 E7 00 C4 02 C1 01 00 00 00 13 03",
              "Unsupported data received <- Invalid get data result received"),
        fails("NoLastBlock", "E6 E7 00 C4 02 C1", "Response ends before its last block flag"),
        fails("ShortBlockNumber", "E6 E7 00 C4 02 C1 01 00 00 00",
              "Response ends before its block number"),
        fails("NoResultChoice", "E6 E7 00 C4 02 C1 01 00 00 00 01",
              "Response ends before its get data result"),
        fails("NoLength", "E6 E7 00 C4 02 C1 01 00 00 00 01 00",
              "Response ends before its raw data length"),
        fails("ShortLength", "E6 E7 00 C4 02 C1 01 00 00 00 01 00 82 01",
              "Response ends before its raw data length"),
        fails("NoCode", "E6 E7 00 C4 02 C1 01 00 00 00 01 01",
              "Response ends before its data access result")),
    [](const auto& info) { return std::string(info.param.name); });

// Layout: tag 0C, item count, item choice, then the content. Choice 00 takes everything that
// follows as data, choice 01 is an error code, and choice 02 is a block result. For 02 01 00 01 02
// 11 05, the three bytes 01 00 01 are passed over, 02 is the length and 11 05 is the data. With
// only 01 00 present, the block result itself is cut short; with 01 00 01, the length is what is
// missing. Unlike in the GET cases, an invalid code here yields "Unsupported data received"
// without a cause.
INSTANTIATE_TEST_SUITE_P(
    Read, ResponseDecodeTest,
    ::testing::Values(
        ok("Data", "E6 E7 00 0C 01 00 11 05", read_response("11 05")),
        ok("EmptyData", "E6 E7 00 0C 01 00", read_response("")),
        ok("DataBlockResultSkipsFourBytes", "E6 E7 00 0C 01 02 01 00 01 02 11 05",
           read_response("11 05")),
        // Only the first item is decoded; the second stays in its data.
        ok("TwoItems", "E6 E7 00 0C 02 00 11 05 00 12 00 01", read_response("11 05 00 12 00 01")),
        fails("ReadWriteDenied", "E6 E7 00 0C 01 01 03", "Data access error: Read/Write denied"),
        fails("BadCode", "E6 E7 00 0C 01 01 05", "Unsupported data received"),
        fails("BlockNumber", "E6 E7 00 0C 01 03 00 01", "Unsupported data received"),
        fails("ChoiceFour", "E6 E7 00 0C 01 04", "Unsupported data received"),
        fails("NoCount", "E6 E7 00 0C", "Response ends before its item count"),
        fails("NoChoice", "E6 E7 00 0C 01", "Response ends before its item choice"),
        fails("NoCode", "E6 E7 00 0C 01 01", "Response ends before its data access result"),
        // The raw data of a block result is an octet string: its length is read, not skipped,
        // and the bytes after the block stay in the data.
        ok("DataBlockResultLongFormLength", "E6 E7 00 0C 01 02 01 00 01 81 03 AA BB CC DD",
           read_response("AA BB CC DD")),
        ok("DataBlockResultThenAnotherItem", "E6 E7 00 0C 02 02 01 00 01 02 11 05 00 12 00 01",
           read_response("11 05 00 12 00 01")),
        fails("DataBlockResultShorterThanDeclared", "E6 E7 00 0C 01 02 01 00 01 03 AA BB",
              "Response ends before its raw data"),
        fails("ShortBlockResult", "E6 E7 00 0C 01 02 01 00",
              "Response ends before its data block result"),
        fails("BlockResultWithoutLength", "E6 E7 00 0C 01 02 01 00 01",
              "Response ends before its raw data length")),
    [](const auto& info) { return std::string(info.param.name); });

// A complete accepted AARE. The length 29 is 41 content bytes: 11 for A1, 5 for A2, 7 for A3 and
// 18 for BE. Tests below depend on this text starting with exactly "61 29 " and on the total of 43
// bytes, so changing a component means recomputing their numbers too.
const char* kAareApdu =
    "61 29 A1 09 06 07 60 85 74 05 08 01 01 A2 03 02 01 00 A3 05 A1 03 02 01 00 BE 10 04 0E 08 "
    "00 06 5F 1F 04 00 00 10 14 00 EF 00 07";

// The three extra bytes lie beyond the 41 declared ones. They must neither disturb the result nor
// stay in the receive buffer, where they would come before the next response.
TEST(ResponseAare, DecodesTheElementAndDropsWhatFollows) {
    ByteBuffer receive;
    auto decoded = decode_cosem_response(
        receive, from_hex(std::string("E6 E7 00 ") + kAareApdu + " 01 02 03"));
    ASSERT_TRUE(decoded) << messages_of(decoded.error());
    EXPECT_TRUE(receive.empty());
    const auto* aare = decoded->get_if<pdu::Aare>();
    ASSERT_NE(aare, nullptr);
    EXPECT_EQ(aare->payload.result, DlmsAssociationResult::Accepted);
    // The expected bytes are the content of the octet string inside BE: its own header 04 0E is
    // gone and 14 bytes remain.
    EXPECT_EQ(aare->payload.user_information,
              from_hex("08 00 06 5F 1F 04 00 00 10 14 00 EF 00 07"));
}

// 143 content bytes: the length goes in the long form 81 8F, as BER requires above 127.
TEST(ResponseAare, DecodesALongFormLength) {
    // Six characters are "61 29 ", the tag and the short length, so what remains is the 41 content
    // bytes ready for a new header.
    const std::string components = std::string(kAareApdu).substr(6);
    // The added component is 9D with length 64, which is 100 in decimal. The total is 41 + 2 + 100
    // = 143 = 0x8F, the value in the header.
    std::string apdu = "E6 E7 00 61 81 8F " + components + " 9D 64";
    for (int i = 0; i < 100; ++i) apdu += " 5A";
    ByteBuffer receive;
    auto decoded = decode_cosem_response(receive, from_hex(apdu + " 01 02"));
    ASSERT_TRUE(decoded) << messages_of(decoded.error());
    EXPECT_TRUE(receive.empty());
    const auto* aare = decoded->get_if<pdu::Aare>();
    ASSERT_NE(aare, nullptr);
    // All 100 filler bytes must arrive. A decoder that took 81 for the length itself, or stopped
    // early, would not produce them.
    EXPECT_EQ(aare->payload.implementation_information, Bytes(100, 0x5A));
    EXPECT_EQ(aare->payload.user_information,
              from_hex("08 00 06 5F 1F 04 00 00 10 14 00 EF 00 07"));
}

// Length failures share one message: too few content bytes (four of 5, three of 128), no length at
// all, 81 without its length byte, and the indefinite form 80. The last two rows have correct
// lengths and fail inside the element. In Rejected the result code is 3, outside the known 0 to 2,
// so it is the conversion that fails. MissingResult carries only the A1 component.
INSTANTIATE_TEST_SUITE_P(
    Aare, ResponseDecodeTest,
    ::testing::Values(fails("FourOfFiveBytes", "E6 E7 00 61 05 A1 00 A2 00", "Invalid pdu length"),
                      fails("NoLength", "E6 E7 00 61", "Invalid pdu length"),
                      fails("LongFormShort", "E6 E7 00 61 81 80 A1 01 00", "Invalid pdu length"),
                      fails("LongFormNoOctet", "E6 E7 00 61 81", "Invalid pdu length"),
                      fails("IndefiniteLength", "E6 E7 00 61 80 A1 00 00 00", "Invalid pdu length"),
                      fails("Rejected",
                            "E6 E7 00 61 10 A1 09 06 07 60 85 74 05 08 01 01 A2 03 02 01 03",
                            "Error parsing aare object <- Unknown Association Result code: 3"),
                      fails("MissingResult", "E6 E7 00 61 0B A1 09 06 07 60 85 74 05 08 01 01",
                            "Error parsing aare object <- `result` must be initialized")),
    [](const auto& info) { return std::string(info.param.name); });

// One buffer is shared by all calls, and the bad inputs stop at different depths: before the tag,
// at an unknown command and at a denied access. Bytes left by any of them would precede the valid
// response. A leftover E6 E7 00, for instance, would make the following E6 the tag.
TEST(ResponseBuffer, EachCallStartsFromAnEmptyBuffer) {
    ByteBuffer receive;
    const Bytes valid = from_hex("E6 E7 00 C4 01 C1 00 11 05");
    for (const char* bad : {"E6 E7 00", "E6 E7 00 02", "E6 E7 00 FF", "E6 E7 00 C4 01 C1 01 03"}) {
        EXPECT_FALSE(decode_cosem_response(receive, from_hex(bad))) << bad;
        EXPECT_TRUE(receive.empty()) << bad;
        auto decoded = decode_cosem_response(receive, valid);
        ASSERT_TRUE(decoded) << bad << ": " << messages_of(decoded.error());
        EXPECT_EQ(*decoded, get_response("11 05"));
    }
}

// The 46 bytes split into 23 and 23. The first half holds 18 of the 41 declared content bytes, so
// it fails on length and is discarded. The second half starts in the middle of the A3 component
// with A1 03 02, which is no LLC prefix. A caller therefore has to pass a whole response in one
// call, or buffer it as the next test does.
TEST(ResponseBuffer, HalvesOfOneResponseAreNotJoined) {
    ByteBuffer receive;
    const Bytes whole = from_hex(std::string("E6 E7 00 ") + kAareApdu);
    const size_t half = whole.size() / 2;
    auto first = decode_cosem_response(receive, std::span(whole).first(half));
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().message(), "Invalid pdu length");
    auto second = decode_cosem_response(receive, std::span(whole).subspan(half));
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message(), "Bad LLC bytes received");
    EXPECT_TRUE(receive.empty());
}

// The counterpart of the previous test: bytes the caller put into the buffer beforehand are joined
// with the new input. E6 E7 00 C4 01 and C1 00 11 07 decode as one response.
TEST(ResponseBuffer, BytesAlreadyBufferedComeFirst) {
    ByteBuffer receive;
    receive.append(from_hex("E6 E7 00 C4 01"));
    auto decoded = decode_cosem_response(receive, from_hex("C1 00 11 07"));
    ASSERT_TRUE(decoded) << messages_of(decoded.error());
    EXPECT_EQ(*decoded, get_response("11 07"));
    EXPECT_TRUE(receive.empty());
}

// Tries every byte value, so adding or removing a command changes the count and fails here.
TEST(ResponseCommand, TableHasSeventyTags) {
    int recognised = 0;
    // The counter is an int because a uint8_t wraps from 255 to 0 and the loop would never end.
    for (int byte = 0; byte <= 255; ++byte) {
        auto command = dlms_command_from_u8(static_cast<uint8_t>(byte));
        if (command) {
            ++recognised;
        } else {
            EXPECT_EQ(command.error().message(),
                      "Unsupported Dlms Command: " + std::to_string(byte));
        }
    }
    EXPECT_EQ(recognised, 70);
}

// The expected outcome of a real GET-Response APDU, from its choice and result bytes.
void expect_get_response(const Bytes& apdu, const Result<CosemPdu>& decoded,
                         const std::string& id) {
    // The APDU is indexed from its tag without the LLC prefix, so byte 0 is C4 and byte 1 the
    // choice. A failing ASSERT in this helper leaves only the helper, and the calling loop goes on
    // to its next vector.
    const uint8_t choice = apdu[1];
    if (choice == 3) {
        ASSERT_FALSE(decoded) << id;
        EXPECT_EQ(messages_of(decoded.error()),
                  "Unsupported data received <- Unexpected response received")
            << id;
        return;
    }
    // With choice 1 the result choice follows tag, choice and invoke id, at index 3. With a data
    // block, the flag at 3 and the block number at 4 to 7 come first, which puts it at 8.
    const size_t result_at = choice == 1 ? 3 : 8;
    if (apdu[result_at] == 1) {
        ASSERT_FALSE(decoded) << id;
        // The expected text is derived from the code byte in the vector. The code must itself be a
        // member of the enumeration, or the vector does not fit this branch.
        auto code = data_access_result_from_u8(apdu[result_at + 1]);
        ASSERT_TRUE(code) << id;
        EXPECT_EQ(decoded.error().message(),
                  "Data access error: " + std::string(data_access_result_text(*code)))
            << id;
        return;
    }
    ASSERT_TRUE(decoded) << id << ": " << messages_of(decoded.error());
    if (choice == 1) {
        const auto* response = decoded->get_if<pdu::GetResponse>();
        ASSERT_NE(response, nullptr) << id;
        // Index 4 is the first byte after the result choice, and the data runs to the end of the
        // APDU.
        EXPECT_EQ(response->payload.data, Bytes(apdu.begin() + 4, apdu.end())) << id;
    } else {
        const auto* block = decoded->get_if<pdu::GetResponseWithDataBlock>();
        ASSERT_NE(block, nullptr) << id;
        EXPECT_EQ(block->payload.last_block, apdu[3] != 0) << id;
        // Each byte is widened before it is shifted, since a byte of 0x80 or more shifted by 24
        // would not fit a signed int. Bytes 00 00 00 07 give 7.
        EXPECT_EQ(block->payload.block_number, uint32_t{apdu[4]} << 24 | uint32_t{apdu[5]} << 16 |
                                                   uint32_t{apdu[6]} << 8 | apdu[7])
            << id;
        EXPECT_FALSE(block->payload.raw_data.empty()) << id;
    }
}

// Runs the bare GET responses of the vectors through the decoder and checks each against an
// outcome computed from its own bytes.
TEST(ResponsePeerVectors, BareGetResponses) {
    SKIP_WITHOUT_PEER_VECTORS();
    int seen = 0;
    for (auto vector : response_testing::peer_vectors_of_kind("get-response")) {
        // Indexing a map with a missing key inserts an empty string, so a vector without a layer
        // is skipped and does not throw. It also means the loop variable cannot be const.
        if (vector["layer"] != "apdu") continue;
        const Bytes apdu = from_hex(vector["hex"]);
        // A bare APDU has no LLC prefix, and the decoder refuses input without one.
        Bytes input = from_hex("E6 E7 00");
        input.insert(input.end(), apdu.begin(), apdu.end());
        ByteBuffer receive;
        auto decoded = decode_cosem_response(receive, input);
        EXPECT_TRUE(receive.empty());
        ++seen;
        // A block one byte shorter than its declared raw-data length, which the peer refuses.
        if (vector["meaning"].rfind("Negative vector", 0) == 0) {
            ASSERT_FALSE(decoded) << vector["id"];
            EXPECT_EQ(messages_of(decoded.error()), "Response ends before its raw data");
            continue;
        }
        expect_get_response(apdu, std::move(decoded), vector["id"]);
    }
    // Negative vectors count too. The lower bound keeps the test from passing when the kind or
    // layer filter matches little or nothing.
    EXPECT_GE(seen, 15);
}

// Each vector holds an APDU already put together from its segments, so only the LLC prefix is
// added and a single call has to decode it.
TEST(ResponsePeerVectors, JoinedSegmentsDecodeAsOneBlock) {
    SKIP_WITHOUT_PEER_VECTORS();
    for (auto vector : response_testing::peer_vectors_of_kind("joined-segments-get")) {
        Bytes input = from_hex("E6 E7 00 " + vector["hex"]);
        ByteBuffer receive;
        auto decoded = decode_cosem_response(receive, input);
        ASSERT_TRUE(decoded) << vector["id"] << ": " << messages_of(decoded.error());
        const auto* block = decoded->get_if<pdu::GetResponseWithDataBlock>();
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->payload.raw_data.size(), 128u);  // as the 81 80 length declares
    }
}

TEST(ResponsePeerVectors, ResponsesInsideRealFrames) {
    SKIP_WITHOUT_PEER_VECTORS();
    int seen = 0;
    for (auto vector : response_testing::peer_vectors_of_kind("hdlc-i-")) {
        // Later lookups such as vector["id"] may insert a key, but references into a std::map stay
        // valid across insertions.
        const std::string& kind = vector["kind"];
        // The prefix "hdlc-i-" can select further kinds, so the three that carry a response tested
        // here are matched by their full name.
        if (kind != "hdlc-i-aare" && kind != "hdlc-i-get-response" &&
            kind != "hdlc-i-readresponse") {
            continue;
        }
        const std::string frame_hex =
            vector.count("hex_with_flags") ? vector["hex_with_flags"] : vector["hex"];
        ByteBuffer stream(from_hex(frame_hex));
        auto frame = hdlc::decode_hdlc_frame(stream);
        // Two levels are checked: the decode call must not fail, and the optional it returns must
        // hold a frame.
        ASSERT_TRUE(frame && frame->has_value()) << vector["id"];
        const Bytes* information = hdlc::information(**frame);
        ASSERT_NE(information, nullptr) << vector["id"];

        ByteBuffer receive;
        // The information field already starts with the LLC prefix, so it goes to the decoder
        // unchanged.
        auto decoded = decode_cosem_response(receive, *information);
        EXPECT_TRUE(receive.empty());
        if (kind == "hdlc-i-aare") {
            ASSERT_TRUE(decoded) << vector["id"] << ": " << messages_of(decoded.error());
            EXPECT_TRUE(decoded->is<pdu::Aare>()) << vector["id"];
        } else if (kind == "hdlc-i-readresponse") {
            ASSERT_TRUE(decoded) << vector["id"] << ": " << messages_of(decoded.error());
            EXPECT_TRUE(decoded->is<pdu::ReadResponse>()) << vector["id"];
        } else {
            // Skips the three LLC bytes, because expect_get_response counts its indexes from the
            // tag. Only GET responses take this path, where a refusal may be the right outcome;
            // the other two kinds must decode.
            const Bytes apdu(information->begin() + 3, information->end());
            expect_get_response(apdu, decoded, vector["id"]);
        }
        ++seen;
    }
    EXPECT_GE(seen, 25);
}

}  // namespace
}  // namespace meterproto::dlms
