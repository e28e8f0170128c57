#include "dlms/response_decoder.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

#include "dlms/aare.hpp"
#include "dlms/dlms_data.hpp"
#include "dlms/results.hpp"

namespace meterproto::dlms {

namespace {

// 70 tags: xDLMS and ACSE APDUs, their ciphered forms and the LLC bytes themselves.
constexpr std::array<uint8_t, 70> kDlmsCommands{
    0x00, 0x01, 0x03, 0x05, 0x06, 0x08, 0x0C, 0x0D, 0x0E, 0x0F, 0x13, 0x18, 0x19, 0x1A,
    0x1C, 0x1D, 0x1E, 0x1F, 0x21, 0x25, 0x26, 0x28, 0x2C, 0x2D, 0x2E, 0x41, 0x45, 0x46,
    0x48, 0x4C, 0x4D, 0x4E, 0x53, 0x60, 0x61, 0x62, 0x63, 0x73, 0x93, 0x97, 0xC0, 0xC1,
    0xC2, 0xC3, 0xC4, 0xC5, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCF, 0xD0, 0xD1,
    0xD2, 0xD3, 0xD4, 0xD5, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xE0, 0xE6, 0xE7,
};

constexpr std::array<uint8_t, 3> kResponseLlc{0xE6, 0xE7, 0x00};

constexpr const char* kUnsupportedData = "Unsupported data received";

// Reads the APDU front to back; every read checks what is left first.
class ApduReader {
  public:
    explicit ApduReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    Result<uint8_t> u8(const char* field) {
        if (bytes_.empty()) return truncated(field);
        const uint8_t byte = bytes_[0];
        bytes_ = bytes_.subspan(1);
        return byte;
    }
    Result<uint32_t> u32(const char* field) {
        auto front = skip(4, field);
        if (!front) return std::move(front).error();
        uint32_t value = 0;
        for (uint8_t byte : *front) value = (value << 8) | byte;
        return value;
    }
    Result<std::span<const uint8_t>> skip(size_t count, const char* field) {
        if (bytes_.size() < count) return truncated(field);
        auto front = bytes_.first(count);
        bytes_ = bytes_.subspan(count);
        return front;
    }
    Bytes rest() const { return Bytes(bytes_.begin(), bytes_.end()); }

  private:
    static ErrorReport truncated(const char* field) {
        return ErrorReport(std::string("Response ends before its ") + field);
    }

    std::span<const uint8_t> bytes_;
};

// The failure for a data-access-result byte: an accepted code is reported with its text, any
// other byte as "Unsupported data received" with (GET) or without (ReadResponse) its cause.
ErrorReport data_access_error(uint8_t code, bool keep_cause) {
    auto result = data_access_result_from_u8(code);
    if (result) {
        return ErrorReport("Data access error: " + std::string(data_access_result_text(*result)));
    }
    if (keep_cause) return ErrorReport(kUnsupportedData, std::move(result).error());
    return ErrorReport(kUnsupportedData);
}

// An inner failure of a GET-Response, reported under the generic message.
ErrorReport unsupported(const char* inner) {
    return ErrorReport(kUnsupportedData, ErrorReport(inner));
}

// The length of a definite BER length field at the front of `bytes`: one byte below 0x80, else
// 0x80 | n followed by n bytes (n from 1 to 4). Returns the field's size and the content length.
std::optional<std::pair<size_t, size_t>> ber_definite_length(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return std::nullopt;
    if (bytes[0] < 0x80) return std::pair<size_t, size_t>{1, bytes[0]};
    const size_t count = bytes[0] & 0x7F;
    if (count == 0 || count > 4 || bytes.size() < 1 + count) return std::nullopt;
    size_t length = 0;
    for (size_t i = 1; i <= count; ++i) length = (length << 8) | bytes[i];
    return std::pair<size_t, size_t>{1 + count, length};
}

Result<CosemPdu> decode_aare_apdu(std::span<const uint8_t> apdu) {
    // An AARE of 128 content bytes or more carries its length in the BER long form (81 xx, ...):
    // read as one byte it would cut the element short.
    const auto length = ber_definite_length(apdu.subspan(1));
    if (!length || apdu.size() - 1 - length->first < length->second) {
        return ErrorReport("Invalid pdu length");
    }
    auto params = expect_aare(apdu.first(1 + length->first + length->second));
    if (!params) return std::move(params).error();
    return CosemPdu(pdu::Aare{std::move(*params)});
}

// The A-XDR length in front of the raw data of a block, read as the A-XDR codec reads it.
Result<size_t> read_length_field(ApduReader& reader) {
    auto first = reader.u8("raw data length");
    if (!first) return std::move(first).error();
    const size_t count = axdr_length_bytes_after(*first);
    if (count == 0) return static_cast<size_t>(*first);
    auto octets = reader.skip(count, "raw data length");
    if (!octets) return std::move(octets).error();
    size_t length = 0;
    for (uint8_t byte : *octets) length = (length << 8) | byte;
    return length;
}

// The raw data of a block: its A-XDR length, then exactly that many bytes. A block shorter than
// its declared length is a truncated APDU (segments not joined, for one): taken as it stands it
// would corrupt the value that the blocks make up. What follows the block is not its content.
Result<Bytes> read_raw_data(ApduReader& reader) {
    auto length = read_length_field(reader);
    if (!length) return std::move(length).error();
    auto raw_data = reader.skip(*length, "raw data");
    if (!raw_data) return std::move(raw_data).error();
    return Bytes(raw_data->begin(), raw_data->end());
}

Result<CosemPdu> decode_read_response(ApduReader& reader) {
    auto count = reader.u8("item count");
    if (!count) return std::move(count).error();
    auto choice = reader.u8("item choice");
    if (!choice) return std::move(choice).error();
    // Only the first item is decoded: later items stay part of its data.
    switch (*choice) {
        case 0:
            return CosemPdu(pdu::ReadResponse{ResponseData{reader.rest()}});
        case 1: {
            auto code = reader.u8("data access result");
            if (!code) return std::move(code).error();
            return data_access_error(*code, false);
        }
        case 2: {
            // Data-Block-Result: last-block (1 byte), block number (2 bytes), raw data. The block
            // must be whole, and the later items follow it in the data, as after a data item.
            auto block_header = reader.skip(3, "data block result");
            if (!block_header) return std::move(block_header).error();
            auto length = read_length_field(reader);
            if (!length) return std::move(length).error();
            Bytes data = reader.rest();
            if (data.size() < *length) return ErrorReport("Response ends before its raw data");
            return CosemPdu(pdu::ReadResponse{ResponseData{std::move(data)}});
        }
        default:
            // 3 is the block-number item, which is not supported; above 3 is no item at all.
            return ErrorReport(kUnsupportedData);
    }
}

Result<CosemPdu> get_data_access_failure(ApduReader& reader) {
    auto code = reader.u8("data access result");
    if (!code) return std::move(code).error();
    return data_access_error(*code, true);
}

Result<CosemPdu> decode_get_normal(ApduReader& reader) {
    auto result_choice = reader.u8("get data result");
    if (!result_choice) return std::move(result_choice).error();
    if (*result_choice == 0) return CosemPdu(pdu::GetResponse{ResponseData{reader.rest()}});
    if (*result_choice == 1) return get_data_access_failure(reader);
    return unsupported("Invalid get data result received");
}

Result<CosemPdu> decode_get_with_data_block(ApduReader& reader) {
    auto last_block = reader.u8("last block flag");
    if (!last_block) return std::move(last_block).error();
    auto block_number = reader.u32("block number");
    if (!block_number) return std::move(block_number).error();
    auto result_choice = reader.u8("get data result");
    if (!result_choice) return std::move(result_choice).error();
    if (*result_choice == 0) {
        auto raw_data = read_raw_data(reader);
        if (!raw_data) return std::move(raw_data).error();
        return CosemPdu(pdu::GetResponseWithDataBlock{
            DataBlock{*last_block != 0, *block_number, std::move(*raw_data)}});
    }
    // A failed block drops its flag and number.
    if (*result_choice == 1) return get_data_access_failure(reader);
    return unsupported("Invalid get data result received");
}

Result<CosemPdu> decode_get_response(ApduReader& reader) {
    auto choice = reader.u8("get response choice");
    if (!choice) return std::move(choice).error();
    if (*choice < 1 || *choice > 3) return unsupported("Invalid get response received");
    auto invoke_id = reader.u8("invoke id and priority");
    if (!invoke_id) return std::move(invoke_id).error();
    if (*choice == 1) return decode_get_normal(reader);
    if (*choice == 2) return decode_get_with_data_block(reader);
    return unsupported("Unexpected response received");
}

Result<CosemPdu> decode_apdu(std::span<const uint8_t> bytes) {
    if (bytes.size() < kResponseLlc.size() ||
        !std::equal(kResponseLlc.begin(), kResponseLlc.end(), bytes.begin())) {
        return ErrorReport("Bad LLC bytes received");
    }
    const auto apdu = bytes.subspan(kResponseLlc.size());
    if (apdu.empty()) return ErrorReport("Response ends before its tag");
    auto command = dlms_command_from_u8(apdu[0]);
    if (!command) return std::move(command).error();

    ApduReader reader(apdu.subspan(1));
    switch (*command) {
        case DlmsCommand::Aare:
            return decode_aare_apdu(apdu);
        case DlmsCommand::ReadResponse:
            return decode_read_response(reader);
        case DlmsCommand::GetResponse:
            return decode_get_response(reader);
        default:
            return ErrorReport("Unexpected command received");
    }
}

}  // namespace

Result<DlmsCommand> dlms_command_from_u8(uint8_t byte) {
    for (uint8_t command : kDlmsCommands) {
        if (command == byte) return static_cast<DlmsCommand>(byte);
    }
    return ErrorReport("Unsupported Dlms Command: " + std::to_string(byte));
}

Result<CosemPdu> decode_cosem_response(ByteBuffer& receive_buffer, std::span<const uint8_t> input) {
    receive_buffer.append(input);
    // Exactly one APDU per call: whatever the outcome, nothing is kept for the next one.
    const Bytes apdu = receive_buffer.take();
    return decode_apdu(apdu);
}

}  // namespace meterproto::dlms
