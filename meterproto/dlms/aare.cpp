#include "dlms/aare.hpp"

#include <utility>
#include <vector>

namespace meterproto::dlms {

namespace {

// The one element at the front of a component's content; trailing bytes are ignored.
Result<ber::Element> inner_element(const ber::Element& component) {
    auto content = ber::content_octets(component);
    if (!content) return std::move(content).error();
    auto read = ber::read_element(*content);
    if (!read) return std::move(read).error();
    return std::move(read->element);
}

// The content octets of the one element inside an explicitly tagged component.
Result<Bytes> inner_content_octets(const ber::Element& component) {
    auto inner = inner_element(component);
    if (!inner) return std::move(inner).error();
    return ber::content_octets(*inner);
}

// The byte held by the one number inside an explicitly tagged element.
Result<uint8_t> inner_u8(const ber::Element& tagged) {
    auto inner = inner_element(tagged);
    if (!inner) return std::move(inner).error();
    auto number = ber::read_u32(*inner);
    if (!number) return std::move(number).error();
    if (*number > 0xFF) return ErrorReport(kOutOfRangeConversion);
    return static_cast<uint8_t>(*number);
}

// protocol-version is [0] IMPLICIT BIT STRING with named bits: bit k set means version k + 1.
// Bit k of the string becomes bit k of the number (bit 0 first on the wire), so version 1 alone
// (80 02 07 80) reads as 1 and an absent component leaves the default 0. Bits from 8 up name
// versions the record cannot hold and are dropped.
Result<uint8_t> protocol_version_from(const ber::Element& component) {
    auto bits = bit_string_from_ber(component);
    if (!bits) return std::move(bits).error();
    uint8_t version = 0;
    for (uint64_t k = 0; k < 8 && k < bits->num_bits; ++k) {
        if ((bits->data[0] >> (7 - k)) & 1) version |= static_cast<uint8_t>(1u << k);
    }
    return version;
}

// [6] and [7] are EXPLICIT INTEGERs. A value that does not fit the record's byte is left out
// rather than failing an association over an informational field.
Result<std::optional<uint8_t>> invocation_id_from(const ber::Element& component) {
    auto inner = inner_element(component);
    if (!inner) return std::move(inner).error();
    auto number = ber::read_u32(*inner);
    if (!number) {
        if (inner->kind == ber::ValueKind::Integer) return std::optional<uint8_t>{};
        return std::move(number).error();
    }
    if (*number > 0xFF) return std::optional<uint8_t>{};
    return std::optional<uint8_t>{static_cast<uint8_t>(*number)};
}

// [10] is an EXPLICIT CHOICE: charstring [0], bitstring [1], external [2], other [3]. The bit
// string keeps its bit count; every other choice keeps its content octets whole (the HLS
// challenge of a charstring, for example) as a string of 8 bits per byte.
Result<BitString> authentication_value_from(const ber::Element& component) {
    auto inner = inner_element(component);
    if (!inner) return std::move(inner).error();
    if (inner->tag_class == ber::TagClass::ContextSpecific && inner->tag_number == 1) {
        return bit_string_from_ber(*inner);
    }
    auto content = ber::content_octets(*inner);
    if (!content) return std::move(content).error();
    BitString bits;
    bits.num_bits = 8 * static_cast<uint64_t>(content->size());
    bits.data = std::move(*content);
    return bits;
}

Result<void> apply_component(AareParametersBuilder& builder, const ber::Element& component) {
    if (component.tag_number > 0xFF) return ErrorReport(kOutOfRangeConversion);
    switch (component.tag_number) {
        case 0: {
            auto version = protocol_version_from(component);
            if (!version) return std::move(version).error();
            builder.protocol_version(*version);
            return ok();
        }
        case 1: {
            auto content = inner_content_octets(component);
            if (!content) return std::move(content).error();
            builder.application_context_name(std::move(*content));
            return ok();
        }
        case 2: {
            auto code = inner_u8(component);
            if (!code) return std::move(code).error();
            auto result = association_result_from_u8(*code);
            if (!result) return std::move(result).error();
            builder.result(*result);
            return ok();
        }
        case 3: {
            // acse-service-user [1] or acse-service-provider [2]; both carry one INTEGER.
            auto choice = inner_element(component);
            if (!choice) return std::move(choice).error();
            auto code = inner_u8(*choice);
            if (!code) return std::move(code).error();
            auto diagnostic = source_diagnostic_from_u8(*code);
            if (!diagnostic) return std::move(diagnostic).error();
            builder.result_src_diagnostic(*diagnostic);
            return ok();
        }
        case 4: {
            // An AP title is an object identifier or a system title, never a number: the
            // component is checked to hold one element and the byte field stays absent.
            auto inner = inner_element(component);
            if (!inner) return std::move(inner).error();
            return ok();
        }
        case 6:
        case 7: {
            auto id = invocation_id_from(component);
            if (!id) return std::move(id).error();
            if (id->has_value()) {
                if (component.tag_number == 6) {
                    builder.responding_ap_invocation_id(**id);
                } else {
                    builder.responding_ae_invocation_id(**id);
                }
            }
            return ok();
        }
        case 5:
        case 9:
        case 29: {
            auto content = ber::content_octets(component);
            if (!content) return std::move(content).error();
            if (component.tag_number == 5) {
                builder.responding_ae_qualifier(std::move(*content));
            } else if (component.tag_number == 9) {
                builder.mechanism_name(std::move(*content));
            } else {
                builder.implementation_information(std::move(*content));
            }
            return ok();
        }
        case 8: {
            auto bits = bit_string_from_ber(component);
            if (!bits) return std::move(bits).error();
            builder.responder_acse_requirements(std::move(*bits));
            return ok();
        }
        case 10: {
            auto bits = authentication_value_from(component);
            if (!bits) return std::move(bits).error();
            builder.responding_authentication_value(std::move(*bits));
            return ok();
        }
        case 30: {
            auto content = inner_content_octets(component);
            if (!content) return std::move(content).error();
            builder.user_information(std::move(*content));
            return ok();
        }
        default:
            return ErrorReport("Unexpected Aare context type");
    }
}

}  // namespace

Result<BitString> bit_string_from_ber(const ber::Element& element) {
    BitString bits;
    if (element.kind == ber::ValueKind::BitString) {
        bits.data = element.content;
        bits.num_bits = 8 * static_cast<uint64_t>(bits.data.size()) - element.unused_bits;
        return bits;
    }
    if (element.kind != ber::ValueKind::Raw) {
        return ErrorReport("Unable to cast variant to BitString");
    }
    // An empty bit string is its unused-bits count alone, which BER then requires to be 0.
    const bool empty = element.content.size() == 1 && element.content[0] == 0;
    if (element.content.size() < 2 && !empty) {
        return ErrorReport("Not enough data to cast to BitString");
    }
    const uint64_t unused = element.content[0];
    bits.data.assign(element.content.begin() + 1, element.content.end());
    const uint64_t available = 8 * static_cast<uint64_t>(bits.data.size());
    // Counts of 8 and more are kept (a wider padding is still a bit string), but never past the
    // data: the bit count may not go below zero.
    if (unused > available) {
        return ErrorReport(
            "Unused bits exceed the BitString data [Unused=" + std::to_string(unused) +
            ", Available=" + std::to_string(available) + "]");
    }
    bits.num_bits = available - unused;
    return bits;
}

Result<AareParameters> decode_aare(std::span<const uint8_t> bytes) {
    auto outer = ber::read_element(bytes);
    if (!outer) return std::move(outer).error();
    const ber::Element& aare = outer->element;
    if (aare.tag_class != ber::TagClass::Application) {
        return ErrorReport("Invalid BER object [Expected=Application, Found=" +
                           std::string(ber::to_debug_string(aare.tag_class)) + "]");
    }
    if (aare.tag_number != 1) {
        return ErrorReport("Invalid BER tag [Expected=1, Found=" +
                           ber::tag_number_to_debug_string(aare.tag_number) + "]");
    }
    // Every component is read before any is used, so a malformed one sets nothing.
    auto components = ber::read_elements(aare.content);
    if (!components) return std::move(components).error();

    AareParametersBuilder builder;
    builder.protocol_version(0);
    for (const ber::Element& component : *components) {
        auto applied = apply_component(builder, component);
        if (!applied) return std::move(applied).error();
    }
    auto built = builder.build();
    if (auto* error = std::get_if<AareParametersBuilderError>(&built)) {
        return ErrorReport(error->display_text());
    }
    return std::get<AareParameters>(std::move(built));
}

Result<AareParameters> expect_aare(std::span<const uint8_t> bytes) {
    auto decoded = decode_aare(bytes);
    if (!decoded) return ErrorReport("Error parsing aare object", std::move(decoded).error());
    return decoded;
}

std::string AareParametersBuilderError::display_text() const {
    if (kind == Kind::UninitializedField) return "`" + payload + "` must be initialized";
    return payload;
}

std::string AareParametersBuilderError::to_debug_string() const {
    const char* name = kind == Kind::UninitializedField ? "UninitializedField" : "ValidationError";
    return std::string(name) + "(\"" + payload + "\")";
}

#define AARE_BUILDER_SETTER(field, type)                              \
    AareParametersBuilder& AareParametersBuilder::field(type value) { \
        field##_ = std::move(value);                                  \
        return *this;                                                 \
    }

AARE_BUILDER_SETTER(protocol_version, uint8_t)
AARE_BUILDER_SETTER(application_context_name, Bytes)
AARE_BUILDER_SETTER(result, DlmsAssociationResult)
AARE_BUILDER_SETTER(result_src_diagnostic, DlmsSourceDiagnostic)
AARE_BUILDER_SETTER(responding_ap_title, uint8_t)
AARE_BUILDER_SETTER(responding_ae_qualifier, Bytes)
AARE_BUILDER_SETTER(responding_ap_invocation_id, uint8_t)
AARE_BUILDER_SETTER(responding_ae_invocation_id, uint8_t)
AARE_BUILDER_SETTER(responder_acse_requirements, BitString)
AARE_BUILDER_SETTER(mechanism_name, Bytes)
AARE_BUILDER_SETTER(responding_authentication_value, BitString)
AARE_BUILDER_SETTER(implementation_information, Bytes)
AARE_BUILDER_SETTER(user_information, Bytes)

#undef AARE_BUILDER_SETTER

AareParametersBuilder::BuildResult AareParametersBuilder::build() const {
    using Error = AareParametersBuilderError;
    if (!protocol_version_) return Error{Error::Kind::UninitializedField, "protocol_version"};
    if (!application_context_name_) {
        return Error{Error::Kind::UninitializedField, "application_context_name"};
    }
    if (!result_) return Error{Error::Kind::UninitializedField, "result"};
    if (!result_src_diagnostic_) {
        return Error{Error::Kind::UninitializedField, "result_src_diagnostic"};
    }
    AareParameters params;
    params.protocol_version = *protocol_version_;
    params.application_context_name = *application_context_name_;
    params.result = *result_;
    params.result_src_diagnostic = *result_src_diagnostic_;
    params.responding_ap_title = responding_ap_title_;
    params.responding_ae_qualifier = responding_ae_qualifier_;
    params.responding_ap_invocation_id = responding_ap_invocation_id_;
    params.responding_ae_invocation_id = responding_ae_invocation_id_;
    params.responder_acse_requirements = responder_acse_requirements_;
    params.mechanism_name = mechanism_name_;
    params.responding_authentication_value = responding_authentication_value_;
    params.implementation_information = implementation_information_;
    params.user_information = user_information_;
    return params;
}

}  // namespace meterproto::dlms
