/*
 * Renders COSEM protocol data units and their payload records as text for debugging. A plain
 * record lists its fields through RecordRenderer, whose field() hands the value to the render
 * overload that fits its type; for a nested record, render calls to_debug_string again, so the two
 * recurse until plain values are reached. Variants print the name of the alternative they hold,
 * looked up by its index, around the rendered body. No state is kept between calls.
 */
#include "dlms/cosem_pdu.hpp"

#include <string_view>

#include "dlms/results.hpp"

namespace meterproto::dlms {

namespace {

constexpr const char* kHexDigits = "0123456789ABCDEF";

// "[01 02 FF]"
std::string hex_list(const Bytes& bytes) {
    std::string out = "[";
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0) out += ' ';
        // High nibble first and always two digits, so 0x0A gives "0A" and an empty byte string
        // gives "[]".
        out += kHexDigits[bytes[i] >> 4];
        out += kHexDigits[bytes[i] & 0x0F];
    }
    out += ']';
    return out;
}

// Being no template, this overload wins over the vector template below, so byte strings show as
// "[01 02]" and not as a list of decimal numbers.
std::string render(const Bytes& bytes) {
    return hex_list(bytes);
}
std::string render(const BitString& bits) {
    return to_debug_string(bits);
}
std::string render(const DlmsData& data) {
    return to_debug_string(data);
}
// The quotes tell a text from the bare words used for other values: an optional holding the text
// None shows as Some("None"), an empty one as None.
std::string render(const std::string& text) {
    return '"' + text + '"';
}
// Preferred over the integer template for a bool, which would otherwise print as 1 or 0. A char
// pointer would also land here, because pointer to bool is a standard conversion and beats the one
// to std::string.
std::string render(bool flag) {
    return flag ? "true" : "false";
}
template <typename Integer>
requires std::is_integral_v<Integer> std::string render(Integer number) {
    // The plus promotes 8-bit and 16-bit integers to int, so a uint8_t of 65 prints as "65" and an
    // int8_t of -1 as "-1".
    return std::to_string(+number);
}
// Takes the types that have a to_debug_string of their own; vectors and optionals go to the
// templates below, which render their contents one by one.
template <typename Record>
requires requires(const Record& r) {
    to_debug_string(r);
}
std::string render(const Record& record) {
    return to_debug_string(record);
}

// Calls to render inside this template and the next find only overloads declared above them,
// because argument-dependent lookup does not search an unnamed namespace. An overload for a
// further element type must therefore stand before them.
template <typename T>
std::string render(const std::optional<T>& value) {
    return value ? "Some(" + render(*value) + ")" : "None";
}
template <typename T>
std::string render(const std::vector<T>& items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i != 0) out += ", ";
        out += render(items[i]);
    }
    out += ']';
    return out;
}

// Builds "Name { field: value, ... }".
class RecordRenderer {
  public:
    // Leaves "Name {" without a trailing space; the first field adds the space, and finish()
    // closes the brace.
    explicit RecordRenderer(std::string_view name) : out_(name) { out_ += " {"; }

    template <typename T>
    RecordRenderer& field(std::string_view name, const T& value) {
        return raw_field(name, render(value));
    }
    // Inserts text that is already rendered, exactly as given. A string passed to field() would
    // gain quotes instead.
    RecordRenderer& raw_field(std::string_view name, const std::string& rendered) {
        out_ += first_ ? " " : ", ";
        first_ = false;
        out_ += name;
        out_ += ": ";
        out_ += rendered;
        return *this;
    }
    // Moves the text out, so the renderer must not be used afterwards. The callers build it as a
    // temporary that lives until the end of the full expression, which is why the whole chain up
    // to finish() is one return statement.
    std::string finish() { return std::move(out_) + " }"; }

  private:
    std::string out_;
    bool first_ = true;
};

std::string tagged(std::string_view name, const std::string& payload) {
    return std::string(name) + "(" + payload + ")";
}

}  // namespace

std::string to_debug_string(const CosemAttributeDescriptor& descriptor) {
    return RecordRenderer("CosemAttributeDescriptor")
        .field("class_id", descriptor.class_id)
        .field("instance_id", descriptor.instance_id)
        .field("attribute_id", descriptor.attribute_id)
        .finish();
}

std::string to_debug_string(const SelectiveAccessDescriptor& selection) {
    return RecordRenderer("SelectiveAccessDescriptor")
        .field("access_selector", selection.access_selector)
        .field("access_parameters", selection.access_parameters)
        .finish();
}

std::string to_debug_string(const CosemAttributeDescriptorWithSelection& descriptor) {
    return RecordRenderer("CosemAttributeDescriptorWithSelection")
        .field("attribute_descriptor", descriptor.attribute_descriptor)
        .field("access_selection", descriptor.access_selection)
        .finish();
}

std::string to_debug_string(const GetRequestNormal& request) {
    return RecordRenderer("GetRequestNormal")
        .field("invoke_id_and_priority", request.invoke_id_and_priority)
        .field("attribute_descriptor", request.attribute_descriptor)
        .field("access_selection", request.access_selection)
        .finish();
}

std::string to_debug_string(const GetRequestNext& request) {
    return RecordRenderer("GetRequestNext")
        .field("invoke_id_and_priority", request.invoke_id_and_priority)
        .field("block_number", request.block_number)
        .finish();
}

std::string to_debug_string(const GetRequestWithList& request) {
    return RecordRenderer("GetRequestWithList")
        .field("invoke_id_and_priority", request.invoke_id_and_priority)
        .field("attribute_descriptor_list", request.attribute_descriptor_list)
        .finish();
}

std::string to_debug_string(const GetRequest& request) {
    // Indexed by the variant's index(), so the names must follow the order of its alternatives,
    // one for each: index 1 holds a GetRequestNext and gives "Next(GetRequestNext { ... })".
    static constexpr std::string_view kNames[] = {"Normal", "Next", "WithList"};
    return std::visit(
        [&](const auto& body) { return tagged(kNames[request.request.index()], render(body)); },
        request.request);
}

// short_name prints as a signed number: base name 0xFA00 shows as -1536.
std::string to_debug_string(const VariableAccess& access) {
    return RecordRenderer("VariableAccess")
        .field("short_name", access.short_name)
        .field("index", access.index)
        .finish();
}

std::string to_debug_string(const ParameterizedAccess& access) {
    return RecordRenderer("ParameterizedAccess")
        .field("variable_name", access.variable_name)
        .field("selector", access.selector)
        .field("parameter", access.parameter)
        .finish();
}

std::string to_debug_string(const ReadRequest& request) {
    // Same order as the variant. The first alternative is a vector, so its body shows in brackets:
    // "VariableName([VariableAccess { ... }])".
    static constexpr std::string_view kNames[] = {"VariableName", "Parameterized"};
    return std::visit(
        [&](const auto& body) { return tagged(kNames[request.access.index()], render(body)); },
        request.access);
}

std::string to_debug_string(const ResponseData& response) {
    return RecordRenderer("ResponseData").field("data", response.data).finish();
}

std::string to_debug_string(const DataBlock& block) {
    return RecordRenderer("DataBlock")
        .field("last_block", block.last_block)
        .field("block_number", block.block_number)
        .field("raw_data", block.raw_data)
        .finish();
}

// Shows only whether an authentication value is present. It goes through raw_field because field()
// would render the bytes as hex, or put quotes around the replacement text.
std::string to_debug_string(const AarqParameters& params) {
    // The calling authentication value carries the password in clear.
    const std::string auth_value = params.calling_auth_value ? "Some(<redacted>)" : "None";
    return RecordRenderer("AarqParameters")
        .field("protocol_version", params.protocol_version)
        .field("application_context_name", params.application_context_name)
        .field("called_ap_title", params.called_ap_title)
        .field("called_ae_qualifier", params.called_ae_qualifier)
        .field("called_ap_invocation_id", params.called_ap_invocation_id)
        .field("called_ae_invocation_id", params.called_ae_invocation_id)
        .field("calling_ap_title", params.calling_ap_title)
        .field("calling_ae_qualifier", params.calling_ae_qualifier)
        .field("calling_ap_invocation_id", params.calling_ap_invocation_id)
        .field("calling_ae_invocation_id", params.calling_ae_invocation_id)
        .field("sender_acse_requirements", params.sender_acse_requirements)
        .field("mechanism_name", params.mechanism_name)
        .raw_field("calling_auth_value", auth_value)
        .field("implementation_information", params.implementation_information)
        .field("user_information", params.user_information)
        .finish();
}

// The two enum values are turned into text first and then added with raw_field, so they appear
// without quotes.
std::string to_debug_string(const AareParameters& params) {
    return RecordRenderer("AareParameters")
        .field("protocol_version", params.protocol_version)
        .field("application_context_name", params.application_context_name)
        .raw_field("result", std::string(to_debug_string(params.result)))
        .raw_field("result_src_diagnostic",
                   std::string(to_debug_string(params.result_src_diagnostic)))
        .field("responding_ap_title", params.responding_ap_title)
        .field("responding_ae_qualifier", params.responding_ae_qualifier)
        .field("responding_ap_invocation_id", params.responding_ap_invocation_id)
        .field("responding_ae_invocation_id", params.responding_ae_invocation_id)
        .field("responder_acse_requirements", params.responder_acse_requirements)
        .field("mechanism_name", params.mechanism_name)
        .field("responding_authentication_value", params.responding_authentication_value)
        .field("implementation_information", params.implementation_information)
        .field("user_information", params.user_information)
        .finish();
}

std::string to_debug_string(const CosemPdu& pdu) {
    static constexpr std::string_view kNames[] = {"Aarq",
                                                  "Aare",
                                                  "ReadRequest",
                                                  "ReadResponse",
                                                  "GetRequest",
                                                  "GetResponse",
                                                  "GetResponseWithDataBlock"};
    // Catches a kind added without a name, but compares only the counts; the order of the names
    // must be kept in step with CosemPduVariant by hand.
    static_assert(std::size(kNames) == std::variant_size_v<CosemPduVariant>);
    // The name comes from the kind and the body from its payload, so ReadResponse and GetResponse
    // stay distinct although both carry a ResponseData. A request nests three levels:
    // "GetRequest(Next(GetRequestNext { ... }))".
    return std::visit(
        [&](const auto& k) { return tagged(kNames[pdu.v.index()], render(k.payload)); }, pdu.v);
}

}  // namespace meterproto::dlms
