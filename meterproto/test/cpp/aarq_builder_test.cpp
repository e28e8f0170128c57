/*
 * Pins, octet by octet, the association request that a set of options turns into. Options go
 * through build_aarq, which gives the request's parameters or an error, and then through
 * encode_cosem_pdu; encoded_hex chains the two and returns hex text or a labelled error text, so
 * one string comparison covers success and both kinds of failure. Table rows start from the
 * example association and differ from it in a few settings, which shows the octets a setting
 * moves. Other tests stop after build_aarq and compare the parameters themselves, or render them
 * as debug text to see that the password stays out.
 */
#include <gtest/gtest.h>

#include "cosem_request_test_support.hpp"
#include "dlms/aarq.hpp"
#include "dlms/request_encoder.hpp"

namespace meterproto::dlms {
namespace {

using request_testing::from_hex;
using request_testing::messages_of;
using request_testing::to_hex;

// Bit 0 of these numbers is sent first, so the block on the wire is their 24-bit mirror image:
// 0x00BA7846 goes out as 62 1E 5D and 0x0004C038 as 1C 03 20.
constexpr uint32_t kLogicalNameConformance = 0x00BA7846;
constexpr uint32_t kShortNameConformance = 0x0004C038;

// The example association: logical names, no ciphering, no authentication, response-allowed
// false, no quality of service, maximum PDU size 0xFFFF, protocol version 0.
AarqOptions example() {
    // Settings not assigned here rely on the defaults of AarqOptions, so a changed default shows
    // up as a mismatch with kExampleHex.
    AarqOptions options;
    options.conformance = kLogicalNameConformance;
    options.max_pdu_size = 0xFFFF;
    return options;
}

// Replaces the authentication alone and keeps the other settings passed in, so a password can be
// combined with, say, a refused conformance value. An empty password still selects low-level
// security.
AarqOptions with_password(std::string password, AarqOptions options = example()) {
    options.authentication = {AuthenticationMechanism::Low, std::move(password)};
    return options;
}

// The label names the stage because a request can build and still fail to encode: a 208-byte
// password gives an encode error, a 254-byte one a build error.
std::string encoded_hex(const AarqOptions& options) {
    Result<AarqParameters> params = build_aarq(options);
    if (!params) return "build error: " + messages_of(params.error());
    // Moves the parameters out of the result, so params must not be read after this line.
    Result<Bytes> bytes = encode_cosem_pdu(pdu::Aarq{std::move(params).value()});
    if (!bytes) return "encode error: " + messages_of(bytes.error());
    return to_hex(*bytes);
}

// The lengths nest: 0E counts the 14 octets from 01 to the final FFFF, 10 adds the two octets 04
// 0E, and 1D (29) is 11 octets of context name plus 18 of user information. One more octet in the
// innermost part therefore raises all three.
const std::string kExampleHex =
    "E6E600 601D A109060760857405080101 BE10040E 01 00 00 00 06 5F1F0400 621E5D FFFF";

// The hex may be spaced freely, since it is normalized before the comparison; the name only labels
// a mismatch.
struct AarqCase {
    const char* name;
    AarqOptions options;
    std::string hex;
};

TEST(AarqBuild, EncodesTheAssociationRequest) {
    // Every call starts from a fresh example(), so a change made for one row cannot leak into
    // another.
    auto changed = [](auto change) {
        AarqOptions options = example();
        change(options);
        return options;
    };
    // Quality of service and response-allowed take a single 00 until they are set: quality 5 turns
    // the third 00 after the 01 into 01 05, and the lengths go from 0E, 10, 1D to 0F, 11, 1E. A
    // non-zero protocol version adds four octets (1D to 21), and its bit string is cut after the
    // highest set bit: 3 needs two bits, leaving six unused, hence 06 C0. The maximum PDU size is
    // the last two octets.
    const AarqCase cases[] = {
        {"the example", example(), kExampleHex},
        {"short-name conformance block",
         changed([](AarqOptions& o) { o.conformance = kShortNameConformance; }),
         "E6E600 601D A109060760857405080101 BE10040E 01000000 06 5F1F0400 1C0320 FFFF"},
        {"conformance bit 0 is the first bit of the block",
         changed([](AarqOptions& o) { o.conformance = 0x000001; }),
         "E6E600 601D A109060760857405080101 BE10040E 01000000 06 5F1F0400 800000 FFFF"},
        {"conformance bits 8 and 23", changed([](AarqOptions& o) { o.conformance = 0x800100; }),
         "E6E600 601D A109060760857405080101 BE10040E 01000000 06 5F1F0400 008001 FFFF"},
        {"every conformance bit", changed([](AarqOptions& o) { o.conformance = 0xFFFFFF; }),
         "E6E600 601D A109060760857405080101 BE10040E 01000000 06 5F1F0400 FFFFFF FFFF"},
        {"short names", changed([](AarqOptions& o) { o.use_logical_name = false; }),
         "E6E600 601D A109060760857405080102 BE10040E 01000000 06 5F1F0400 621E5D FFFF"},
        {"logical names, ciphered", changed([](AarqOptions& o) { o.ciphered = true; }),
         "E6E600 601D A109060760857405080103 BE10040E 01000000 06 5F1F0400 621E5D FFFF"},
        {"short names, ciphered", changed([](AarqOptions& o) {
             // The two switches together pick the last octet of the context name: 01 or 02 for
             // logical or short names, plus 2 when ciphered, so 04 here.
             o.use_logical_name = false;
             o.ciphered = true;
         }),
         "E6E600 601D A109060760857405080104 BE10040E 01000000 06 5F1F0400 621E5D FFFF"},
        {"quality of service", changed([](AarqOptions& o) { o.quality_of_service = 5; }),
         "E6E600 601E A109060760857405080101 BE11040F 01 00 00 0105 06 5F1F0400 621E5D FFFF"},
        {"quality of service 255", changed([](AarqOptions& o) { o.quality_of_service = 255; }),
         "E6E600 601E A109060760857405080101 BE11040F 01 00 00 01FF 06 5F1F0400 621E5D FFFF"},
        // response-allowed TRUE written explicitly after the present marker.
        {"response allowed", changed([](AarqOptions& o) { o.response_allowed = true; }),
         "E6E600 601E A109060760857405080101 BE11040F 01 00 01FF 00 06 5F1F0400 621E5D FFFF"},
        {"maximum PDU size 0", changed([](AarqOptions& o) { o.max_pdu_size = 0; }),
         "E6E600 601D A109060760857405080101 BE10040E 01000000 06 5F1F0400 621E5D 0000"},
        {"maximum PDU size big-endian", changed([](AarqOptions& o) { o.max_pdu_size = 0x04B0; }),
         "E6E600 601D A109060760857405080101 BE10040E 01000000 06 5F1F0400 621E5D 04B0"},
        // protocol-version [0] IMPLICIT BIT STRING: bit k of the number is version k + 1.
        {"protocol version 1", changed([](AarqOptions& o) { o.protocol_version = 1; }),
         "E6E600 6021 80020780 A109060760857405080101 BE10040E 01000000 06 5F1F0400 621E5D FFFF"},
        {"protocol version 3", changed([](AarqOptions& o) { o.protocol_version = 3; }),
         "E6E600 6021 800206C0 A109060760857405080101 BE10040E 01000000 06 5F1F0400 621E5D FFFF"},
        {"protocol version 0x80", changed([](AarqOptions& o) { o.protocol_version = 0x80; }),
         "E6E600 6021 80020001 A109060760857405080101 BE10040E 01000000 06 5F1F0400 621E5D FFFF"},
        {"low-level security", with_password("12345678"),
         "E6E600 6036 A109060760857405080101 8A020780 8B0760857405080201"
         " AC0A80083132333435363738 BE10040E 01000000 06 5F1F0400 621E5D FFFF"},
        {"low-level security, empty password", with_password(""),
         "E6E600 602E A109060760857405080101 8A020780 8B0760857405080201 AC028000"
         " BE10040E 01000000 06 5F1F0400 621E5D FFFF"},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch.
    for (const AarqCase& c : cases)
        EXPECT_EQ(encoded_hex(c.options), to_hex(from_hex(c.hex))) << c.name;
}

// For these mechanisms neither the mechanism nor its secret reaches the parameters, so the sender
// requirements, mechanism name and authentication value stay unset as in example().
TEST(AarqBuild, HighLevelMechanismsGiveTheRequestOfNoAuthentication) {
    for (const auto mechanism :
         {AuthenticationMechanism::High, AuthenticationMechanism::HighMd5,
          AuthenticationMechanism::HighSha1, AuthenticationMechanism::HighGmac,
          AuthenticationMechanism::HighSha256, AuthenticationMechanism::HighEcdsa}) {
        AarqOptions options = example();
        options.authentication = {mechanism, "ignored"};
        const Result<AarqParameters> params = build_aarq(options);
        ASSERT_TRUE(params.has_value());
        // The mechanism's number tells which round of the loop failed.
        EXPECT_EQ(*params, *build_aarq(example())) << static_cast<int>(mechanism);
    }
}

TEST(AarqBuild, FillsOnlyTheFieldsItSends) {
    const Result<AarqParameters> none = build_aarq(example());
    ASSERT_TRUE(none.has_value());
    // Starts from default values, so the whole-object comparison also proves that the fields not
    // assigned below are left alone.
    AarqParameters expected;
    // The context name is held as bare object identifier octets, and encoding puts A1 09 06 07 in
    // front. The user information, in contrast, already carries its outer tag and length, BE 10.
    expected.application_context_name = from_hex("60857405080101");
    expected.user_information = from_hex("BE10040E 01000000 06 5F1F0400 621E5D FFFF");
    EXPECT_EQ(*none, expected);

    const Result<AarqParameters> low = build_aarq(with_password("ab"));
    ASSERT_TRUE(low.has_value());
    // Extends the earlier expectation, so a password may add these three fields and change nothing
    // else. The single bit sits at the top of its octet and is sent as 8A 02 07 80, where 07
    // counts the unused bits.
    expected.sender_acse_requirements = BitString{1, {0x80}};
    expected.mechanism_name = from_hex("60857405080201");
    // The password "ab" is 61 62; 80 02 wraps it, and AC 04 wraps those four octets.
    expected.calling_auth_value = from_hex("AC0480026162");
    EXPECT_EQ(*low, expected);
}

// Lengths from 128 on take the BER long form; the AARQ content stays limited to 255 bytes and the
// password length fields to what the limits below allow.
TEST(AarqBuild, PasswordLengthLimits) {
    struct Case {
        size_t length;
        // 0 leaves the value out of the request, while 1 costs one extra octet and so lowers the
        // longest password that encodes from 207 to 206.
        uint8_t quality_of_service;
        std::string prefix;  // what the encoded request starts with, or the failure
    };
    const std::string header = "E6E600";
    const std::string context = "A109060760857405080101 8A020780 8B0760857405080201";
    // The content is 24 octets of names and requirements, the password field, and 18 of user
    // information. With 125 characters the field is 4 + 125 = 129, in total 171 (AB). At 126 the
    // outer length passes 127 and takes a second octet; at 128 the inner one does too. With 207
    // the total is 24 + 6 + 207 + 18 = 255, the last that encodes.
    const Case cases[] = {
        {125, 0, header + "6081AB" + context + "AC7F807D"},
        {126, 0, header + "6081AD" + context + "AC818080 7E"},
        {128, 0, header + "6081B0" + context + "AC8183808180"},
        {207, 0, header + "6081FF" + context + "AC81D28081CF"},
        {208, 0, "encode error: out of range integral type conversion attempted"},
        {206, 1, header + "6081FF" + context + "AC81D18081CE"},
        {207, 1, "encode error: out of range integral type conversion attempted"},
        {253, 0, "encode error: out of range integral type conversion attempted"},
        {254, 0,
         "build error: Error creating AARQ parameters <- Error setting password length, too long "
         "[Found=256 bytes]"},
        {255, 0,
         "build error: Error creating AARQ parameters <- Error setting password length, too long "
         "[Found=257 bytes]"},
        {256, 0, "build error: Error creating AARQ parameters <- Error setting password length"},
        {1000, 0, "build error: Error creating AARQ parameters <- Error setting password length"},
    };
    for (const Case& c : cases) {
        // Q is no hex digit, so the search for QQQQ below can only hit password text in a message,
        // not encoded octets.
        AarqOptions options = with_password(std::string(c.length, 'Q'));
        options.quality_of_service = c.quality_of_service;
        const std::string encoded = encoded_hex(options);
        // Hex text cannot contain "error", so that word tells a failure row, compared as it
        // stands, from a request row, which is normalized first.
        const std::string expected =
            c.prefix.find("error") == std::string::npos ? to_hex(from_hex(c.prefix)) : c.prefix;
        EXPECT_TRUE(encoded.starts_with(expected)) << c.length << ": " << encoded.substr(0, 80);
        // The password never shows in a failure: only its length does.
        EXPECT_EQ(encoded.find("QQQQ"), std::string::npos) << c.length;
    }

    // 253 bytes still build: the charstring length is counted as 255.
    const Result<AarqParameters> longest = build_aarq(with_password(std::string(253, 'Q')));
    ASSERT_TRUE(longest.has_value());
    // The outer length 01 00 is 256: the three octets 80 81 FD plus 253 characters. Such
    // parameters still fail to encode, as the 253 row shows.
    EXPECT_TRUE(to_hex(*longest->calling_auth_value).starts_with("AC8201008081FD"));
}

TEST(AarqBuild, RefusesConformanceBeyond24Bits) {
    AarqOptions options = example();
    // The largest value that fits the 24-bit block; the next number up, 0x01000000, is refused.
    options.conformance = 0x00FFFFFF;
    EXPECT_TRUE(build_aarq(options).has_value());
    options.conformance = 0x01000000;
    const Result<AarqParameters> refused = build_aarq(options);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(messages_of(refused.error()), "Invalid conformance value");
    // Also with a valid password: the check does not depend on the authentication.
    const Result<AarqParameters> low = build_aarq(with_password("12345678", options));
    ASSERT_FALSE(low.has_value());
    EXPECT_EQ(messages_of(low.error()), "Invalid conformance value");
}

TEST(AarqBuild, DebugRenderingHidesThePassword) {
    const Result<AarqParameters> params = build_aarq(with_password("hunter2-secret"));
    ASSERT_TRUE(params.has_value());
    // Rendered as a whole PDU, so the redaction is checked through the wrapping types too.
    const std::string rendering = to_debug_string(CosemPdu{pdu::Aarq{*params}});
    EXPECT_TRUE(
        rendering.starts_with("Aarq(AarqParameters { protocol_version: 0, "
                              "application_context_name: [60 85 74 05 08 01 01], "
                              "called_ap_title: None,"))
        << rendering;
    EXPECT_NE(rendering.find("calling_auth_value: Some(<redacted>)"), std::string::npos);
    // Octets render as spaced upper-case hex, as the context name above shows, so the password is
    // searched for both as text and in that form.
    EXPECT_EQ(rendering.find("hunter2"), std::string::npos);
    EXPECT_EQ(rendering.find("68 75 6E"), std::string::npos);  // "hun" as hex
    EXPECT_NE(rendering.find("sender_acse_requirements: Some(BitString { num_bits: 1"),
              std::string::npos);
}

TEST(AarqBuild, ReproducesPeerRequests) {
    // The conformance argument is the mirror image of the block quoted in the row names: 0xF87E00
    // is sent as 00 7E 1F and 0xB87800 as 00 1E 1D.
    auto peer = [](uint32_t conformance, uint16_t max_pdu_size, const char* password = nullptr) {
        AarqOptions options = example();
        options.conformance = conformance;
        options.max_pdu_size = max_pdu_size;
        // A null password keeps the example's lack of authentication; an empty string would select
        // low-level security instead.
        if (password != nullptr) options.authentication = {AuthenticationMechanism::Low, password};
        return options;
    };
    // Requests other clients put on the wire, from the LLC header on; those taken from an HDLC
    // I-frame are its information field.
    const AarqCase cases[] = {
        {"no authentication, conformance 007E1F, maximum PDU 04B0", peer(0xF87E00, 0x04B0),
         "E6E600 601D A109060760857405080101 BE10040E 01000000 06 5F1F0400 007E1F 04B0"},
        {"no authentication, conformance 001E1D", peer(0xB87800, 0xFFFF),
         "E6E600 601D A109060760857405080101 BE10040E 01000000 06 5F1F0400 001E1D FFFF"},
        {"low-level security, conformance 007E1F, maximum PDU 04B0",
         peer(0xF87E00, 0x04B0, "12345678"),
         "E6E600 6036 A109060760857405080101 8A020780 8B0760857405080201"
         " AC0A80083132333435363738 BE10040E 01000000 06 5F1F0400 007E1F 04B0"},
        {"low-level security, maximum PDU 0", peer(0xF87E00, 0, "33333333"),
         "E6E600 6036 A109060760857405080101 8A020780 8B0760857405080201"
         " AC0A80083333333333333333 BE10040E 01000000 06 5F1F0400 007E1F 0000"},
        {"I-frame to server (1,17), conformance 001E1D", peer(0xB87800, 0xFFFF),
         "E6E600 601D A109060760857405080101 BE10040E 01000000 06 5F1F0400 001E1D FFFF"},
        {"I-frame a meter answered with FRMR, conformance 001E1D", peer(0xB87800, 0xFFFF),
         "E6E600 601D A109060760857405080101 BE10040E 01000000 06 5F1F0400 001E1D FFFF"},
        {"I-frame with a flag value in its HCS, conformance 00301D", peer(0xB80C00, 0xFFFF),
         "E6E600 601D A109060760857405080101 BE10040E 01000000 06 5F1F0400 00301D FFFF"},
        {"I-frame from a meter capture, every conformance bit", peer(0xFFFFFF, 0xFFFF),
         "E6E600 601D A109060760857405080101 BE10040E 01000000 06 5F1F0400 FFFFFF FFFF"},
        {"I-frame from a meter capture, low-level security, every conformance bit",
         peer(0xFFFFFF, 0xFFFF, "12345678"),
         "E6E600 6036 A109060760857405080101 8A020780 8B0760857405080201"
         " AC0A80083132333435363738 BE10040E 01000000 06 5F1F0400 FFFFFF FFFF"},
        {"I-frame with a bad FCS, low-level security, maximum PDU 0080",
         peer(0xF87E00, 0x0080, "01234567"),
         "E6E600 6036 A109060760857405080101 8A020780 8B0760857405080201"
         " AC0A80083031323334353637 BE10040E 01000000 06 5F1F0400 007E1F 0080"},
    };
    for (const AarqCase& c : cases)
        EXPECT_EQ(encoded_hex(c.options), to_hex(from_hex(c.hex))) << c.name;
}

}  // namespace
}  // namespace meterproto::dlms
