// CosemPduType: the getters of a PDU that a CosemCodec method made.
#include <optional>
#include <string>

#include "bindings/napi_cosem.hpp"
#include "bindings/wrappers/napi_bit_string.hpp"
#include "dlms/results.hpp"

namespace meterproto::bindings::cosem_pdu {

namespace {

using napi::JsError;
using napi::JsResult;

// An optional field becomes a property only when it is set.
template <typename T>
JsResult<void> write_optional(napi_env env, napi_value object, const char* name,
                              const std::optional<T>& value) {
    // Leaving the field out counts as success, so the writer goes on with the next one; a script
    // that asks for the name gets undefined, not null.
    if (!value) {
        return {};
    }
    return napi::write_field(env, object, name, *value);
}

JsResult<void> write_optional_bits(napi_env env, napi_value object, const char* name,
                                   const std::optional<dlms::BitString>& bits) {
    if (!bits) {
        return {};
    }
    return bit_string_to_js(env, object, name, *bits);
}

// An array of numbers, one per byte.
JsResult<void> write_optional_byte_array(napi_env env, napi_value object, const char* name,
                                         const std::optional<Bytes>& bytes) {
    // Unset and empty differ: unset leaves the property out, while set but empty skips the loop
    // below and gives an empty array.
    if (!bytes) {
        return {};
    }
    // The array is filled first and attached to the object last, so a failure on the way leaves no
    // half-filled property behind. The bytes 0x60 0x85 become the array 96, 133.
    auto array = napi::write_array(env, bytes->size());
    if (!array) {
        return std::move(array).error();
    }
    for (size_t i = 0; i < bytes->size(); ++i) {
        auto number = napi::write_uint32(env, (*bytes)[i], "u8");
        if (!number) {
            return std::move(number).error();
        }
        auto set = napi::write_element(env, *array, static_cast<uint32_t>(i), *number);
        if (!set) {
            return set;
        }
    }
    return napi::write_field_value(env, object, name, *array);
}

// Writes every field in order and stops at the first failure.
class ObjectWriter {
  public:
    ObjectWriter(napi_env env, napi_value object) : env_(env), object_(object) {}

    // Runs the write only while status_ is still good, so the first error is kept and later steps
    // do nothing. Returning the writer itself lets the calls be chained.
    template <typename Write>
    ObjectWriter& then(Write&& write) {
        if (status_) {
            status_ = write(env_, object_);
        }
        return *this;
    }
    // Ends the chain with either the first error or the same object that the constructor was
    // given. Fields written before a failure stay on that object, but the caller gets only the
    // error.
    JsResult<napi_value> finish() {
        if (!status_) {
            return JsResult<void>(status_).error();
        }
        return object_;
    }

  private:
    napi_env env_;
    napi_value object_;
    // A default-made result means success, so the first step runs.
    JsResult<void> status_;
};

// The returned step holds the value by reference and the name as a pointer. The value must
// therefore outlive the chain that runs the step; the callers here pass fields of a PDU that stays
// alive, or named locals.
template <typename T>
auto field(const char* name, const T& value) {
    return [name, &value](napi_env env, napi_value object) {
        return napi::write_field(env, object, name, value);
    };
}
template <typename T>
auto optional_field(const char* name, const std::optional<T>& value) {
    return [name, &value](napi_env env, napi_value object) {
        return write_optional(env, object, name, value);
    };
}
auto optional_bits(const char* name, const std::optional<dlms::BitString>& bits) {
    return [name, &bits](napi_env env, napi_value object) {
        return write_optional_bits(env, object, name, bits);
    };
}
auto optional_byte_array(const char* name, const std::optional<Bytes>& bytes) {
    return [name, &bytes](napi_env env, napi_value object) {
        return write_optional_byte_array(env, object, name, bytes);
    };
}

// The steps run in the order written, which is also the order in which the properties are created
// and a failure is found.
JsResult<napi_value> aarq_params_to_js(napi_env env, napi_value object,
                                       const dlms::AarqParameters& p) {
    return ObjectWriter(env, object)
        .then(field("protocolVersion", p.protocol_version))
        .then(field("applicationContextName", p.application_context_name))
        .then(optional_field("calledApTitle", p.called_ap_title))
        .then(optional_field("calledAeQualifier", p.called_ae_qualifier))
        .then(optional_field("calledApInvocationId", p.called_ap_invocation_id))
        .then(optional_field("calledAeInvactionId", p.called_ae_invocation_id))
        .then(optional_field("callingApTitle", p.calling_ap_title))
        .then(optional_field("callingAeQualifier", p.calling_ae_qualifier))
        .then(optional_field("callingApInvocationId", p.calling_ap_invocation_id))
        .then(optional_field("callingAeInvocationId", p.calling_ae_invocation_id))
        .then(optional_bits("senderAcseRequirements", p.sender_acse_requirements))
        .then(optional_field("mechanismName", p.mechanism_name))
        .then(optional_field("callingAuthValue", p.calling_auth_value))
        .then(optional_field("implementationInformation", p.implementation_information))
        .then(optional_field("userInformation", p.user_information))
        .finish();
}

// The AARE's own forms: codes as numbers, mechanism name and implementation information as
// arrays of numbers, and "UserInformation" with a capital U.
JsResult<napi_value> aare_params_to_js(napi_env env, napi_value object,
                                       const dlms::AareParameters& p) {
    // The two codes become plain numbers here, in locals that live until finish() has run, because
    // the steps only hold references to them.
    const auto result = static_cast<uint8_t>(p.result);
    const auto diagnostic = static_cast<uint8_t>(p.result_src_diagnostic);
    return ObjectWriter(env, object)
        .then(field("protocolVersion", p.protocol_version))
        .then(field("applicationContextName", p.application_context_name))
        .then(field("result", result))
        .then(field("resultSrcDiagnostic", diagnostic))
        .then(optional_field("respondingApTitle", p.responding_ap_title))
        .then(optional_field("respondingAeQualifier", p.responding_ae_qualifier))
        .then(optional_field("respondingApInvocationId", p.responding_ap_invocation_id))
        .then(optional_field("respondingAeInvocationId", p.responding_ae_invocation_id))
        .then(optional_bits("responderAcseRequirements", p.responder_acse_requirements))
        .then(optional_byte_array("mechanismName", p.mechanism_name))
        .then(optional_bits("respondingAuthenticationValue", p.responding_authentication_value))
        .then(optional_byte_array("implementationInformation", p.implementation_information))
        .then(optional_field("UserInformation", p.user_information))
        .finish();
}

}  // namespace

// Only a data block carries a number; for other PDUs, a plain GetResponse included, the script
// gets an error, so it should ask only where a block is expected.
JsResult<uint32_t> get_block_number(const NapiCosemPdu& self) {
    if (const auto* block = self.pdu.get_if<dlms::pdu::GetResponseWithDataBlock>()) {
        return block->payload.block_number;
    }
    return JsError::unknown("This CosemPdu doesn't contain block number");
}

// Every PDU that is not a data block counts as the last one.
bool get_last_block(const NapiCosemPdu& self) {
    // A loop that fetches blocks until this is true therefore also ends on a GetResponse that came
    // in one piece, where getBlockNumber would fail.
    if (const auto* block = self.pdu.get_if<dlms::pdu::GetResponseWithDataBlock>()) {
        return block->payload.last_block;
    }
    return true;
}

JsResult<napi_value> get_params(napi_env env, const NapiCosemPdu& self) {
    const auto* aarq = self.pdu.get_if<dlms::pdu::Aarq>();
    const auto* aare = self.pdu.get_if<dlms::pdu::Aare>();
    // The kind is checked before the object is created, so no object is made for other PDUs. The
    // check also carries the choice below: with aarq null, aare cannot be null.
    if (aarq == nullptr && aare == nullptr) {
        return JsError::unknown("This CosemPdu doesn't contain params");
    }
    auto object = napi::create_object(env);
    if (!object) {
        return object;
    }
    return aarq ? aarq_params_to_js(env, *object, aarq->payload)
                : aare_params_to_js(env, *object, aare->payload);
}

// Gives the bytes as the payload holds them, from whichever of the three kinds this is. The PDU is
// const, so they are copied out and a second call gives the same result. For a data block these
// are the bytes of that block only; joining the blocks is left to the caller.
JsResult<Bytes> get_unparsed_data(const NapiCosemPdu& self) {
    if (const auto* read = self.pdu.get_if<dlms::pdu::ReadResponse>()) {
        return read->payload.data;
    }
    if (const auto* get = self.pdu.get_if<dlms::pdu::GetResponse>()) {
        return get->payload.data;
    }
    if (const auto* block = self.pdu.get_if<dlms::pdu::GetResponseWithDataBlock>()) {
        return block->payload.raw_data;
    }
    return JsError::unknown("This CosemPdu doesn't contain data");
}

namespace {

// Scripts can't make a PDU with new; they get instances from the CosemCodec methods. The getters
// take the PDU as const, which keeps it unchanged after creation.
const napi::Registration kCosemPduClass{
    4, napi::class_record<NapiCosemPdu>({
           napi::factory_only_constructor<"Can't construct CosemPdu directly">(),
           napi::instance_method<&get_block_number>("getBlockNumber"),
           napi::instance_method<&get_last_block>("getLastBlock"),
           napi::instance_method<&get_params>("getParams"),
           napi::instance_method<&get_unparsed_data>("getUnparsedData"),
       })};

}  // namespace

}  // namespace meterproto::bindings::cosem_pdu
