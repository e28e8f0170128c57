#include "dlms/aarq.hpp"

#include <algorithm>
#include <iterator>
#include <span>
#include <utility>

namespace meterproto::dlms {

namespace {

// The AARQ content and each password length field are limited to what one length byte counts.
constexpr size_t kMaxLengthByte = 255;

constexpr uint8_t kAarqTag = 0x60;                    // [APPLICATION 0] constructed
constexpr uint8_t kProtocolVersionTag = 0x80;         // [0] IMPLICIT BIT STRING
constexpr uint8_t kApplicationContextTag = 0xA1;      // [1] constructed
constexpr uint8_t kObjectIdentifierTag = 0x06;        // universal OBJECT IDENTIFIER
constexpr uint8_t kSenderAcseRequirementsTag = 0x8A;  // [10] IMPLICIT BIT STRING
constexpr uint8_t kMechanismNameTag = 0x8B;           // [11] IMPLICIT OBJECT IDENTIFIER
constexpr uint8_t kCallingAuthValueTag = 0xAC;        // [12] constructed
constexpr uint8_t kCharstringTag = 0x80;              // authentication value choice charstring [0]
constexpr uint8_t kUserInformationTag = 0xBE;         // [30] constructed
constexpr uint8_t kOctetStringTag = 0x04;

// 2.16.756.5.8.1.x and 2.16.756.5.8.2.1 as BER content octets.
constexpr uint8_t kContextNamePrefix[] = {0x60, 0x85, 0x74, 0x05, 0x08, 0x01};
constexpr uint8_t kLowSecurityMechanism[] = {0x60, 0x85, 0x74, 0x05, 0x08, 0x02, 0x01};

constexpr uint8_t kInitiateRequestTag = 0x01;
constexpr uint8_t kDlmsVersion = 6;
// [APPLICATION 31] conformance block: length 4, no unused bits, then three bytes of bits.
constexpr uint8_t kConformanceHeader[] = {0x5F, 0x1F, 0x04, 0x00};

// BER definite length: one byte up to 127, else 0x80 | count followed by the count's bytes.
void append_ber_length(ByteBuffer& out, size_t length) {
    if (length < 0x80) {
        out.push_back(static_cast<uint8_t>(length));
        return;
    }
    uint8_t count = 0;
    for (size_t rest = length; rest != 0; rest >>= 8) ++count;
    out.push_back(static_cast<uint8_t>(0x80 | count));
    for (int shift = 8 * (count - 1); shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(length >> shift));
    }
}

void append_element(ByteBuffer& out, uint8_t tag, std::span<const uint8_t> content) {
    out.push_back(tag);
    append_ber_length(out, content.size());
    out.append(content);
}

uint8_t reverse_bits(uint8_t byte) {
    uint8_t reversed = 0;
    for (int bit = 0; bit < 8; ++bit) {
        if (byte & (1u << bit)) reversed |= static_cast<uint8_t>(0x80u >> bit);
    }
    return reversed;
}

// Bit k of a number is bit k of the BER bit string, bit 0 being the most significant bit of the
// first content byte: so each byte, least significant first, goes out with its bits reversed.
void append_bits_of(ByteBuffer& out, uint32_t bits, size_t byte_count) {
    for (size_t i = 0; i < byte_count; ++i)
        out.push_back(reverse_bits(static_cast<uint8_t>(bits >> (8 * i))));
}

// protocol-version is a named-bit BIT STRING: bit k set means version k + 1, so bit k of the
// caller's number becomes bit k of the string and version 1 alone is the usual 80 02 07 80.
void append_protocol_version(ByteBuffer& out, uint8_t version) {
    int highest = 7;
    while (!(version & (1u << highest))) --highest;
    out.push_back(kProtocolVersionTag);
    out.push_back(0x02);
    out.push_back(static_cast<uint8_t>(7 - highest));
    append_bits_of(out, version, 1);
}

void append_bit_string(ByteBuffer& out, uint8_t tag, const BitString& bits) {
    const size_t used_bytes = std::min<size_t>((bits.num_bits + 7) / 8, bits.data.size());
    const uint8_t unused = static_cast<uint8_t>((8 - bits.num_bits % 8) % 8);
    out.push_back(tag);
    append_ber_length(out, used_bytes + 1);
    out.push_back(unused);
    out.append(std::span<const uint8_t>(bits.data).first(used_bytes));
}

// The charstring choice [0] holding the password, inside [12].
Result<Bytes> calling_auth_value(const std::string& password) {
    const size_t n = password.size();
    if (n > kMaxLengthByte) return ErrorReport("Error setting password length");
    const size_t counted = n + 2;  // the charstring's tag, its length byte and the password
    if (counted > kMaxLengthByte) {
        return ErrorReport("Error setting password length, too long [Found=" +
                           std::to_string(counted) + " bytes]");
    }
    ByteBuffer charstring;
    append_element(charstring, kCharstringTag,
                   std::span(reinterpret_cast<const uint8_t*>(password.data()), n));
    ByteBuffer element;
    append_element(element, kCallingAuthValueTag, charstring.view());
    return element.take();
}

// user-information [30] holding an OCTET STRING with the xDLMS InitiateRequest.
Bytes user_information(const AarqOptions& options) {
    ByteBuffer initiate;
    initiate.push_back(kInitiateRequestTag);
    initiate.push_back(0x00);  // dedicated-key absent
    // response-allowed BOOLEAN DEFAULT TRUE: 00 stands for the default.
    if (options.response_allowed) {
        initiate.push_back(0x01);
        initiate.push_back(0xFF);
    } else {
        initiate.push_back(0x00);
    }
    if (options.quality_of_service == 0) {
        initiate.push_back(0x00);
    } else {
        initiate.push_back(0x01);
        initiate.push_back(options.quality_of_service);
    }
    initiate.push_back(kDlmsVersion);
    initiate.append(kConformanceHeader);
    append_bits_of(initiate, options.conformance, 3);
    initiate.append_u16_be(options.max_pdu_size);

    ByteBuffer octet_string;
    append_element(octet_string, kOctetStringTag, initiate.view());
    ByteBuffer element;
    append_element(element, kUserInformationTag, octet_string.view());
    return element.take();
}

}  // namespace

Result<AarqParameters> build_aarq(const AarqOptions& options) {
    if (options.conformance > kMaxConformance) return ErrorReport("Invalid conformance value");

    AarqParameters params;
    params.application_context_name.assign(std::begin(kContextNamePrefix),
                                           std::end(kContextNamePrefix));
    params.application_context_name.push_back(
        static_cast<uint8_t>((options.use_logical_name ? 1 : 2) + (options.ciphered ? 2 : 0)));

    if (options.authentication.mechanism == AuthenticationMechanism::Low) {
        Result<Bytes> auth_value = calling_auth_value(options.authentication.password);
        if (!auth_value) {
            return ErrorReport("Error creating AARQ parameters", std::move(auth_value).error());
        }
        // Only the authentication functional unit (bit 0).
        params.sender_acse_requirements = BitString{1, {0x80}};
        params.mechanism_name.emplace(std::begin(kLowSecurityMechanism),
                                      std::end(kLowSecurityMechanism));
        params.calling_auth_value = std::move(auth_value).value();
    }

    params.user_information = user_information(options);
    params.protocol_version = options.protocol_version;
    return params;
}

Result<void> encode_aarq(const AarqParameters& params, ByteBuffer& output) {
    ByteBuffer content;
    if (params.protocol_version != 0) append_protocol_version(content, params.protocol_version);

    ByteBuffer context_name;
    append_element(context_name, kObjectIdentifierTag, params.application_context_name);
    append_element(content, kApplicationContextTag, context_name.view());

    if (params.sender_acse_requirements) {
        append_bit_string(content, kSenderAcseRequirementsTag, *params.sender_acse_requirements);
    }
    if (params.mechanism_name) append_element(content, kMechanismNameTag, *params.mechanism_name);
    if (params.calling_auth_value) content.append(*params.calling_auth_value);
    if (params.user_information) content.append(*params.user_information);

    if (content.size() > kMaxLengthByte) return ErrorReport(kOutOfRangeConversion);
    output.push_back(kAarqTag);
    append_ber_length(output, content.size());
    output.append(content.view());
    return ok();
}

}  // namespace meterproto::dlms
