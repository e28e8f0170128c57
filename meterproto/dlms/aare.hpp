// Decoder of the association response (AARE), the BER element that follows the LLC header
// when a meter answers an association request.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "core/error_report.hpp"
#include "dlms/ber.hpp"
#include "dlms/cosem_pdu.hpp"
#include "dlms/results.hpp"

namespace meterproto::dlms {

// Decodes one AARE element, from its tag byte 0x61 on; bytes after the element are ignored. A
// rejected association decodes like an accepted one: the caller judges the result.
Result<AareParameters> decode_aare(std::span<const uint8_t> bytes);

// decode_aare, with any failure wrapped as the cause of "Error parsing aare object".
Result<AareParameters> expect_aare(std::span<const uint8_t> bytes);

// A BitString from a universal BIT STRING, or from the raw content of any other class (first
// octet the unused-bits count, then the bits; the octet 00 alone is the empty bit string). Fails
// with "Not enough data to cast to BitString" for any other content of fewer than two octets and
// "Unable to cast variant to BitString" for any other decoded kind; an unused-bits count beyond
// the data is refused.
Result<BitString> bit_string_from_ber(const ber::Element& element);

struct AareParametersBuilderError {
    enum class Kind { UninitializedField, ValidationError };

    Kind kind;
    std::string payload;  // the field name, or the validation message

    // "`result` must be initialized", or the validation message itself.
    std::string display_text() const;
    // The kind name followed by the payload.
    std::string to_debug_string() const;
};

// Collects the AARE fields one by one; each setter replaces what its slot held.
class AareParametersBuilder {
  public:
    using BuildResult = std::variant<AareParameters, AareParametersBuilderError>;

    AareParametersBuilder& protocol_version(uint8_t value);
    AareParametersBuilder& application_context_name(Bytes value);
    AareParametersBuilder& result(DlmsAssociationResult value);
    AareParametersBuilder& result_src_diagnostic(DlmsSourceDiagnostic value);
    AareParametersBuilder& responding_ap_title(uint8_t value);
    AareParametersBuilder& responding_ae_qualifier(Bytes value);
    AareParametersBuilder& responding_ap_invocation_id(uint8_t value);
    AareParametersBuilder& responding_ae_invocation_id(uint8_t value);
    AareParametersBuilder& responder_acse_requirements(BitString value);
    AareParametersBuilder& mechanism_name(Bytes value);
    AareParametersBuilder& responding_authentication_value(BitString value);
    AareParametersBuilder& implementation_information(Bytes value);
    AareParametersBuilder& user_information(Bytes value);

    // Requires protocol_version, application_context_name, result and result_src_diagnostic,
    // checked in that order; unset optional fields become absent.
    BuildResult build() const;

  private:
    std::optional<uint8_t> protocol_version_;
    std::optional<Bytes> application_context_name_;
    std::optional<DlmsAssociationResult> result_;
    std::optional<DlmsSourceDiagnostic> result_src_diagnostic_;
    std::optional<uint8_t> responding_ap_title_;
    std::optional<Bytes> responding_ae_qualifier_;
    std::optional<uint8_t> responding_ap_invocation_id_;
    std::optional<uint8_t> responding_ae_invocation_id_;
    std::optional<BitString> responder_acse_requirements_;
    std::optional<Bytes> mechanism_name_;
    std::optional<BitString> responding_authentication_value_;
    std::optional<Bytes> implementation_information_;
    std::optional<Bytes> user_information_;
};

}  // namespace meterproto::dlms
