// COSEM application protocol data units exchanged with a meter, and their payload records.
//
// Every record is a plain value: it owns its byte strings, lists and DlmsData values, and copying
// it copies them deeply. Requests are built by the bindings and the AARQ builder and written by
// encode_cosem_pdu (dlms/request_encoder.hpp); responses are filled only by the response decoder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/byte_buffer.hpp"
#include "core/variant_record.hpp"
#include "dlms/data_types/bit_string.hpp"
#include "dlms/dlms_data.hpp"

namespace meterproto::dlms {

// The association result and the ACSE source diagnostic are defined with their texts in
// dlms/results.hpp; their definitions there must keep uint8_t as the underlying type.
enum class DlmsAssociationResult : uint8_t;
enum class DlmsSourceDiagnostic : uint8_t;

// ---------------------------------------------------------------------------------------------
// Logical-name GET
// ---------------------------------------------------------------------------------------------

struct CosemAttributeDescriptor {
    uint16_t class_id = 0;  // COSEM interface class
    Bytes instance_id;      // logical name (OBIS code); six bytes by convention, never checked
    int8_t attribute_id = 0;

    bool operator==(const CosemAttributeDescriptor&) const = default;
};

struct SelectiveAccessDescriptor {
    uint8_t access_selector = 0;
    DlmsData access_parameters;  // written in A-XDR

    bool operator==(const SelectiveAccessDescriptor&) const = default;
};

struct CosemAttributeDescriptorWithSelection {
    CosemAttributeDescriptor attribute_descriptor;
    std::optional<SelectiveAccessDescriptor> access_selection;

    bool operator==(const CosemAttributeDescriptorWithSelection&) const = default;
};

// Invoke-Id-And-Priority: bits 0-3 invoke id, bit 6 service class, bit 7 priority. The encoder
// copies it to the wire unchanged.
struct GetRequestNormal {
    uint8_t invoke_id_and_priority = 0;
    CosemAttributeDescriptor attribute_descriptor;
    std::optional<SelectiveAccessDescriptor> access_selection;

    bool operator==(const GetRequestNormal&) const = default;
};

struct GetRequestNext {
    uint8_t invoke_id_and_priority = 0;
    uint32_t block_number = 0;  // the last data block received

    bool operator==(const GetRequestNext&) const = default;
};

struct GetRequestWithList {
    uint8_t invoke_id_and_priority = 0;
    std::vector<CosemAttributeDescriptorWithSelection> attribute_descriptor_list;

    bool operator==(const GetRequestWithList&) const = default;
};

// The three GET-Request choices; kinds Normal (choice 1), Next (2) and WithList (3).
struct GetRequest {
    std::variant<GetRequestNormal, GetRequestNext, GetRequestWithList> request;

    bool operator==(const GetRequest&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Short-name read
// ---------------------------------------------------------------------------------------------

struct VariableAccess {
    int16_t short_name = 0;  // base name as its 16-bit pattern (0x8000 and above are negative)
    uint16_t index = 0;      // attribute offset index

    bool operator==(const VariableAccess&) const = default;
};

struct ParameterizedAccess {
    VariableAccess variable_name;
    uint8_t selector = 0;
    DlmsData parameter;

    bool operator==(const ParameterizedAccess&) const = default;
};

// Kinds VariableName (a list of variables, each written with choice 2) and Parameterized (one
// access, choice 4).
struct ReadRequest {
    std::variant<std::vector<VariableAccess>, ParameterizedAccess> access;

    bool operator==(const ReadRequest&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Responses
// ---------------------------------------------------------------------------------------------

struct ResponseData {
    Bytes data;  // the still-encoded A-XDR result

    bool operator==(const ResponseData&) const = default;
};

struct DataBlock {
    bool last_block = false;
    uint32_t block_number = 0;
    Bytes raw_data;

    bool operator==(const DataBlock&) const = default;
};

// ---------------------------------------------------------------------------------------------
// Association
// ---------------------------------------------------------------------------------------------

// Object identifiers are held as their BER content octets; calling_auth_value and
// user_information hold complete BER elements that go on the wire as they stand. The AARQ that
// this system sends never carries the called/calling titles, qualifiers and invocation ids.
struct AarqParameters {
    uint8_t protocol_version = 0;
    Bytes application_context_name;
    std::optional<Bytes> called_ap_title;
    std::optional<Bytes> called_ae_qualifier;
    std::optional<int64_t> called_ap_invocation_id;
    std::optional<int64_t> called_ae_invocation_id;
    std::optional<Bytes> calling_ap_title;
    std::optional<Bytes> calling_ae_qualifier;
    std::optional<int64_t> calling_ap_invocation_id;
    std::optional<int64_t> calling_ae_invocation_id;
    std::optional<BitString> sender_acse_requirements;
    std::optional<Bytes> mechanism_name;
    std::optional<Bytes> calling_auth_value;  // holds the password: never render it
    std::optional<std::string> implementation_information;
    std::optional<Bytes> user_information;

    bool operator==(const AarqParameters&) const = default;
};

// user_information holds only the inner value of component [30] (the xDLMS InitiateResponse
// without its OCTET STRING header), unlike AarqParameters.
struct AareParameters {
    uint8_t protocol_version = 0;
    Bytes application_context_name;
    DlmsAssociationResult result{};
    DlmsSourceDiagnostic result_src_diagnostic{};
    std::optional<uint8_t> responding_ap_title;
    std::optional<Bytes> responding_ae_qualifier;
    std::optional<uint8_t> responding_ap_invocation_id;
    std::optional<uint8_t> responding_ae_invocation_id;
    std::optional<BitString> responder_acse_requirements;
    std::optional<Bytes> mechanism_name;
    std::optional<BitString> responding_authentication_value;
    std::optional<Bytes> implementation_information;
    std::optional<Bytes> user_information;

    bool operator==(const AareParameters&) const = default;
};

// ---------------------------------------------------------------------------------------------
// The APDU
// ---------------------------------------------------------------------------------------------

// Kind tags: ReadResponse and GetResponse share a payload record, so each kind gets its own type.
namespace pdu {
template <typename T, int Tag>
struct Kind {
    T payload{};
    bool operator==(const Kind&) const = default;
};
using Aarq = Kind<AarqParameters, 0>;                 // 0x60
using Aare = Kind<AareParameters, 1>;                 // 0x61
using ReadRequest = Kind<dlms::ReadRequest, 2>;       // 0x05
using ReadResponse = Kind<ResponseData, 3>;           // 0x0C
using GetRequest = Kind<dlms::GetRequest, 4>;         // 0xC0
using GetResponse = Kind<ResponseData, 5>;            // 0xC4, choice 1
using GetResponseWithDataBlock = Kind<DataBlock, 6>;  // 0xC4, choice 2
}  // namespace pdu

using CosemPduVariant =
    std::variant<pdu::Aarq, pdu::Aare, pdu::ReadRequest, pdu::ReadResponse, pdu::GetRequest,
                 pdu::GetResponse, pdu::GetResponseWithDataBlock>;

struct CosemPdu : VariantRecord<CosemPduVariant> {
    using VariantRecord::VariantRecord;

    bool operator==(const CosemPdu&) const = default;
};

// Debug rendering: the kind name, then the payload record's name and its fields by name, nested,
// for example "GetResponse(ResponseData { data: [01 02] })". Byte strings show as hex. The
// password inside AarqParameters::calling_auth_value is shown as "<redacted>".
std::string to_debug_string(const CosemPdu& pdu);
std::string to_debug_string(const GetRequest& request);
std::string to_debug_string(const GetRequestNormal& request);
std::string to_debug_string(const GetRequestNext& request);
std::string to_debug_string(const GetRequestWithList& request);
std::string to_debug_string(const CosemAttributeDescriptor& descriptor);
std::string to_debug_string(const CosemAttributeDescriptorWithSelection& descriptor);
std::string to_debug_string(const SelectiveAccessDescriptor& selection);
std::string to_debug_string(const ReadRequest& request);
std::string to_debug_string(const VariableAccess& access);
std::string to_debug_string(const ParameterizedAccess& access);
std::string to_debug_string(const ResponseData& response);
std::string to_debug_string(const DataBlock& block);
std::string to_debug_string(const AarqParameters& params);
std::string to_debug_string(const AareParameters& params);

}  // namespace meterproto::dlms
