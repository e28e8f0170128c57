/*
 * Builds GET and READ requests, encodes them with encode_cosem_pdu and compares the bytes, or the
 * refusal, with a table. The small builders hide the nesting of the PDU types, and encoded_hex
 * folds bytes and errors into one string, so a refused request shows up as a readable mismatch.
 * Later tests take the limits one by one: the list count, the 16-bit short name arithmetic, 255
 * variables, and PDUs that are refused. The last two replay requests of other clients and pin the
 * debug text, which the refusal messages also contain.
 */
#include <gtest/gtest.h>

#include "cosem_request_test_support.hpp"
#include "dlms/request_encoder.hpp"

namespace meterproto::dlms {
namespace {

using request_testing::from_hex;
using request_testing::messages_of;
using request_testing::to_hex;

// The six bytes of logical name 0.0.1.0.0.255. The cases pair it mostly with class 8 and attribute
// 2, the clock's time.
const Bytes kClockLogicalName = {0x00, 0x00, 0x01, 0x00, 0x00, 0xFF};

// Without a selection the request ends in a single 00; with one it ends in 01, the selector and
// the encoded parameter.
CosemPdu get_normal(uint8_t invoke, CosemAttributeDescriptor descriptor,
                    std::optional<SelectiveAccessDescriptor> selection = std::nullopt) {
    // The outer braces build the GetRequest and the inner ones its payload, whose variant takes
    // the alternative from the type named here.
    return pdu::GetRequest{{GetRequestNormal{invoke, std::move(descriptor), std::move(selection)}}};
}

// Assigned in place: moving a freshly built Next request makes g++ 12 with sanitizers at -O2 warn
// falsely about the members of the Normal alternative.
CosemPdu get_next(uint8_t invoke, uint32_t block) {
    CosemPdu pdu = pdu::GetRequest{};
    // std::get would throw if the variant held another PDU, so the line above has to put a
    // GetRequest there first. The assignment then switches the request to its Next alternative.
    std::get<pdu::GetRequest>(pdu.v).payload.request = GetRequestNext{invoke, block};
    return pdu;
}

// An empty list is a valid argument: it encodes as a count of 00 with nothing after it.
CosemPdu get_with_list(uint8_t invoke, std::vector<CosemAttributeDescriptorWithSelection> items) {
    return pdu::GetRequest{{GetRequestWithList{invoke, std::move(items)}}};
}

// Each variable goes out as 02 and a two-byte name, behind a one-byte count. An empty list leaves
// just 05 00 after the LLC header.
CosemPdu read_variables(std::vector<VariableAccess> variables) {
    return pdu::ReadRequest{{std::move(variables)}};
}

// This form holds one variable and not a list, yet the wire still has a count, which is therefore
// 01. The tag before the name is 04 here, not 02.
CosemPdu read_parameterized(VariableAccess variable, uint8_t selector, DlmsData parameter) {
    return pdu::ReadRequest{{ParameterizedAccess{variable, selector, std::move(parameter)}}};
}

// A failure is returned as text with a prefix that no hex string can start with, so it can't pass
// for an encoding and the test output shows the reason.
std::string encoded_hex(const CosemPdu& pdu) {
    Result<Bytes> bytes = encode_cosem_pdu(pdu);
    if (!bytes) return "error: " + messages_of(bytes.error());
    return to_hex(*bytes);
}

struct EncodeCase {
    const char* name;
    CosemPdu pdu;
    // Expected bytes in the encoding tables, but the expected error message in the table of
    // refusals.
    std::string hex;
};

// The first case reads E6E600 for the LLC header, C0 01 for a Normal GET, C1 for the invoke byte,
// 0008 for the class, 0000010000FF for the instance, 02 for the attribute and 00 for no selection.
// The instance id has no length byte in front, so shorter ones simply make the request shorter.
TEST(CosemRequestEncode, WritesGetAndReadRequestsBehindTheLlcHeader) {
    // Encodes as 02 02 for a structure of two, 11 05 for the U8, and 09 02 01 02 for the octet
    // string.
    const DlmsData range = kind::Structure{{kind::U8{5}, kind::OctetString{{0x01, 0x02}}}};
    const EncodeCase cases[] = {
        {"Normal, clock time", get_normal(0xC1, {8, kClockLogicalName, 2}),
         "E6E600C001C1000800000100 00FF0200"},
        {"Next, block 1", get_next(0xC1, 1), "E6E600C002C100000001"},
        {"Next, block number big-endian", get_next(0x41, 0x01020304), "E6E600C0024101020304"},
        {"Normal, three-byte instance id kept as given",
         get_normal(0xC1, {1, {0xAA, 0xBB, 0xCC}, 2}), "E6E600C001C10001AABBCC0200"},
        {"Normal, empty instance id", get_normal(0xC1, {1, {}, 2}), "E6E600C001C100010200"},
        {"Normal, attribute -1 as FF", get_normal(0xC1, {1, kClockLogicalName, -1}),
         "E6E600C001C1000100000100 00FFFF00"},
        {"Normal, invoke byte 00 copied", get_normal(0x00, {1, {}, 2}), "E6E600C0010000010200"},
        {"Normal, invoke byte FF copied", get_normal(0xFF, {1, {}, 2}), "E6E600C001FF00010200"},
        {"Normal, class id big-endian", get_normal(0xC1, {0x1234, {}, 2}), "E6E600C001C112340200"},
        // The selection is 01, the selector, then the A-XDR value exactly as it stands alone.
        {"Normal with selection", get_normal(0xC1, {7, {}, 2}, SelectiveAccessDescriptor{1, range}),
         "E6E600C001C100070201 01 020211050902 0102"},
        {"WithList, two items, one selected",
         get_with_list(
             0xC1, {{{1, {0x00, 0x00, 0x2A, 0x00, 0x00, 0xFF}, 2}, std::nullopt},
                    {{8, kClockLogicalName, 2}, SelectiveAccessDescriptor{2, kind::U16{0x0102}}}}),
         "E6E600C003C102 000100002A0000FF0200 0008000001 0000FF02 0102 120102"},
        {"WithList, empty", get_with_list(0x81, {}), "E6E600C0038100"},
        {"VariableName, FA08", read_variables({{-1536, 1}}), "E6E600050102FA08"},
        {"VariableName, none", read_variables({}), "E6E6000500"},
        {"VariableName, two", read_variables({{-768, 1}, {-256, 1}}), "E6E600050202FD0802FF08"},
        {"Parameterized, count is always one", read_parameterized({-1536, 2}, 9, kind::U32{7}),
         "E6E600050104FA10090600000007"},
        {"Parameterized, selector 0", read_parameterized({0x100, 0}, 0, kind::None{}),
         "E6E60005010401000000"},
    };
    // The expected text passes through from_hex and to_hex so that spaces between its groups don't
    // count in the comparison.
    for (const EncodeCase& c : cases) {
        EXPECT_EQ(encoded_hex(c.pdu), to_hex(from_hex(c.hex))) << c.name;
        // The encoder only reads the PDU: a second run gives the same bytes.
        EXPECT_EQ(encoded_hex(c.pdu), encoded_hex(c.pdu)) << c.name;
    }
}

// Up to 127 the count is one byte; from 128 on, a prefix of 81 comes before it, so 128 becomes 81
// 80. The three sizes sit on both sides of that step and at the largest count that is accepted.
TEST(CosemRequestEncode, WithListCountTakesTheAxdrLengthForm) {
    struct Case {
        size_t items;
        std::string count_hex;
    };
    for (const Case& c : {Case{127, "7F"}, Case{128, "8180"}, Case{255, "81FF"}}) {
        // Parentheses choose the constructor that makes c.items copies of one item. The last empty
        // braces are the absent selection.
        const std::vector<CosemAttributeDescriptorWithSelection> items(c.items, {{3, {}, 2}, {}});
        // Six bytes precede the count: the LLC header, C0, 03 and the invoke byte. With 127 items
        // that gives 6 + 1 + 508 = 515 bytes, or 1030 hex digits.
        const std::string hex = encoded_hex(get_with_list(0xC1, items));
        EXPECT_TRUE(hex.starts_with("E6E600C003C1" + c.count_hex)) << c.items;
        // Each item: class id, no instance id, attribute id, no selection.
        EXPECT_EQ(hex.size(), 2 * (6 + c.count_hex.size() / 2 + 4 * c.items)) << c.items;
    }
}

// The name on the wire is the short name plus eight times the index, cut to 16 bits: -1536 is
// FA00, and index 1 makes it FA08. Indexes from 0x8000 break this pattern: both ends of that range
// give the offset 0x7FF8, where a plain product would give 0 for 0x8000.
TEST(CosemRequestEncode, ShortNameVariableNameWrapsIn16Bits) {
    struct Case {
        int16_t short_name;
        uint16_t index;
        uint16_t expected;
    };
    const Case cases[] = {
        {-1536, 1, 0xFA08},  // base name FA00
        {-1536, 0, 0xFA00},       {0x3848, 0, 0x3848},
        {0x100, 0x2000, 0x0100},                    // 0x2000 * 8 wraps to 0
        {0x100, 0x1FFF, 0x00F8},                    // 0x100 + 0xFFF8 wraps past 0xFFFF
        {0x100, 0x7FFF, 0x00F8},                    // 0x7FFF * 8 keeps its low 16 bits, 0xFFF8
        {0x100, 0x8000, 0x80F8},                    // counts as 0x0FFF: offset 0x7FF8
        {0x100, 0xFFFF, 0x80F8},  {-8, 1, 0x0000},  // FFF8 + 8 wraps to 0
        {-32768, 0x8000, 0xFFF8},
    };
    for (const Case& c : cases) {
        // The arithmetic is checked alone first, so a wrong name can be told apart from a wrong
        // frame around it.
        EXPECT_EQ(variable_name_on_wire({c.short_name, c.index}), c.expected)
            << c.short_name << " / " << c.index;
        // Both read forms put the same name on the wire.
        const std::string name =
            to_hex(Bytes{static_cast<uint8_t>(c.expected >> 8), static_cast<uint8_t>(c.expected)});
        EXPECT_EQ(encoded_hex(read_variables({{c.short_name, c.index}})), "E6E600050102" + name);
        // The closing 0100 is selector 1 followed by None, which takes one byte.
        EXPECT_EQ(encoded_hex(read_parameterized({c.short_name, c.index}, 1, kind::None{})),
                  "E6E600050104" + name + "0100");
    }
}

// The count of a variable list is a plain byte, so 255 is written as FF and not as the 81 FF of a
// GET list. The whole request is 3 + 2 + 765 = 770 bytes.
TEST(CosemRequestEncode, AcceptsUpTo255Variables) {
    const Result<Bytes> most = encode_cosem_pdu(read_variables(std::vector<VariableAccess>(255)));
    ASSERT_TRUE(most.has_value());
    EXPECT_EQ(most->size(), 3u + 2u + 3u * 255u);
    EXPECT_EQ((*most)[4], 0xFF);
}

// Refusals come from three places: the count checks, the A-XDR encoder for a nested value, and the
// PDU kind itself.
TEST(CosemRequestEncode, RefusesWhatItCannotWrite) {
    // One octet more than a length of 255, which is where the A-XDR encoder gives up.
    const DlmsData long_octets = kind::OctetString{Bytes(256, 0x55)};
    // The debug text of the refused PDU and a closing bracket follow this prefix, so a change to
    // that rendering also changes these messages.
    const std::string refused =
        "Error, invalid pdu request received,[Expected: AARQ, ReadRequest; Received: ";
    const std::vector<CosemAttributeDescriptorWithSelection> many_items(256, {{3, {}, 2}, {}});
    const EncodeCase cases[] = {
        {"256 variables", read_variables(std::vector<VariableAccess>(256)),
         "Unable to read more than 255 variables [Found=256]"},
        {"256 with-list items", get_with_list(0xC1, many_items),
         "out of range integral type conversion attempted"},
        // The A-XDR encoder's own report comes back unchanged.
        {"selection the A-XDR encoder refuses",
         get_normal(0xC1, {7, {}, 2}, SelectiveAccessDescriptor{1, long_octets}),
         "out of range integral type conversion attempted"},
        {"parameter the A-XDR encoder refuses",
         read_parameterized({-1536, 1}, 1, kind::Date{{0x07, 0xE6}}),
         "Invalid Date length [Expected=5, Actual=2]"},
        {"GetResponse", pdu::GetResponse{{{0x09, 0x01, 0x7F}}},
         refused + "GetResponse(ResponseData { data: [09 01 7F] })"},
        {"ReadResponse", pdu::ReadResponse{{{0x00}}},
         refused + "ReadResponse(ResponseData { data: [00] })"},
        {"GetResponseWithDataBlock", pdu::GetResponseWithDataBlock{{true, 3, {0xAB}}},
         refused +
             "GetResponseWithDataBlock(DataBlock { last_block: true, block_number: 3, raw_data: "
             "[AB] })"},
    };
    for (const EncodeCase& c : cases) {
        const Result<Bytes> bytes = encode_cosem_pdu(c.pdu);
        // Has to stop the test here, since a result that holds bytes has no error to read below.
        ASSERT_FALSE(bytes.has_value()) << c.name;
        EXPECT_EQ(messages_of(bytes.error()), c.hex) << c.name;
    }

    // For the Aare only the start, one stretch in the middle and the end of the text are compared;
    // the fields between them are not pinned.
    const Result<Bytes> aare = encode_cosem_pdu(pdu::Aare{});
    ASSERT_FALSE(aare.has_value());
    EXPECT_TRUE(aare.error().message().starts_with(refused + "Aare(AareParameters {"))
        << aare.error().message();
    EXPECT_NE(aare.error().message().find("result: Accepted, result_src_diagnostic: None,"),
              std::string::npos);
    EXPECT_TRUE(aare.error().message().ends_with("user_information: None })"));
}

// The hex is grouped by field. For the short names, -768 is FD00 and -256 is FF00, and index 1
// adds 8 to each; 3848 has index 0 and goes out unchanged.
TEST(CosemRequestEncode, ReproducesPeerRequests) {
    // Requests other clients put on the wire, from the LLC header on; those taken from an HDLC
    // I-frame are its information field.
    const EncodeCase cases[] = {
        {"Normal, Data 0.0.43.1.0.255 attribute 2",
         get_normal(0xC1, {1, {0x00, 0x00, 0x2B, 0x01, 0x00, 0xFF}, 2}),
         "E6E600 C001C1 0001 00002B0100FF 02 00"},
        {"Next, block 1", get_next(0xC1, 1), "E6E600 C002C1 00000001"},
        {"Next, block 1, from an I-frame", get_next(0xC1, 1), "E6E600 C002C1 00000001"},
        {"WithList, Data 0.0.42.0.0.255 and clock time",
         get_with_list(0xC1, {{{1, {0x00, 0x00, 0x2A, 0x00, 0x00, 0xFF}, 2}, std::nullopt},
                              {{8, kClockLogicalName, 2}, std::nullopt}}),
         "E6E600 C003C1 02 0001 00002A0000FF 02 00 0008 0000010000FF 02 00"},
        {"WithList, two invocation counters from a meter capture",
         get_with_list(0xC1, {{{1, {0x00, 0x00, 0x2B, 0x01, 0x00, 0xFF}, 2}, std::nullopt},
                              {{1, {0x00, 0x00, 0x2B, 0x01, 0x01, 0xFF}, 2}, std::nullopt}}),
         "E6E600 C003C1 02 0001 00002B0100FF 02 00 0001 00002B0101FF 02 00"},
        {"Normal, Data 0.0.96.1.0.255 from a meter capture",
         get_normal(0xC1, {1, {0x00, 0x00, 0x60, 0x01, 0x00, 0xFF}, 2}),
         "E6E600 C001C1 0001 0000600100FF 02 00"},
        {"Normal, Data 1.0.32.32.0.255 attribute 1 to a 4-byte server",
         get_normal(0xC1, {1, {0x01, 0x00, 0x20, 0x20, 0x00, 0xFF}, 1}),
         "E6E600 C001C1 0001 0100202000FF 01 00"},
        {"Normal, invoke 0x81, association object list",
         get_normal(0x81, {15, {0x00, 0x00, 0x28, 0x00, 0x00, 0xFF}, 2}),
         "E6E600 C00181 000F 0000280000FF 02 00"},
        {"ReadRequest, two short names from a meter capture",
         read_variables({{-768, 1}, {-256, 1}}), "E6E600 05 02 02FD08 02FF08"},
        {"ReadRequest, short name 3848 from a meter capture", read_variables({{0x3848, 0}}),
         "E6E600 05 01 023848"},
    };
    for (const EncodeCase& c : cases)
        EXPECT_EQ(encoded_hex(c.pdu), to_hex(from_hex(c.hex))) << c.name;
}

// Numbers are rendered in decimal, so the invoke byte C1 reads 193, and attribute ids keep their
// sign. Instance ids are hex in brackets, and an optional field reads Some(...) or None.
TEST(CosemRequestDebug, NamesKindsAndFieldsNested) {
    struct Case {
        const char* name;
        CosemPdu pdu;
        const char* rendering;
    };
    const Case cases[] = {
        {"Normal",
         get_normal(0xC1, {8, {0x00, 0xFF}, -1}, SelectiveAccessDescriptor{1, kind::U8{5}}),
         "GetRequest(Normal(GetRequestNormal { invoke_id_and_priority: 193, attribute_descriptor: "
         "CosemAttributeDescriptor { class_id: 8, instance_id: [00 FF], attribute_id: -1 }, "
         "access_selection: Some(SelectiveAccessDescriptor { access_selector: 1, "
         "access_parameters: U8(5) }) }))"},
        {"Next", get_next(2, 7),
         "GetRequest(Next(GetRequestNext { invoke_id_and_priority: 2, block_number: 7 }))"},
        {"WithList", get_with_list(1, {{{3, {}, 2}, std::nullopt}}),
         "GetRequest(WithList(GetRequestWithList { invoke_id_and_priority: 1, "
         "attribute_descriptor_list: [CosemAttributeDescriptorWithSelection { "
         "attribute_descriptor: CosemAttributeDescriptor { class_id: 3, instance_id: [], "
         "attribute_id: 2 }, access_selection: None }] }))"},
        {"VariableName", read_variables({{-1536, 1}}),
         "ReadRequest(VariableName([VariableAccess { short_name: -1536, index: 1 }]))"},
        {"Parameterized", read_parameterized({5, 0}, 2, kind::None{}),
         "ReadRequest(Parameterized(ParameterizedAccess { variable_name: VariableAccess { "
         "short_name: 5, index: 0 }, selector: 2, parameter: None }))"},
    };
    for (const Case& c : cases) EXPECT_EQ(to_debug_string(c.pdu), c.rendering) << c.name;
}

}  // namespace
}  // namespace meterproto::dlms
