// The AARE decoder: every component, the failures, the builder, bit strings, real AAREs.
#include "dlms/aare.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "response_test_support.hpp"

namespace meterproto::dlms {
namespace {

using response_testing::from_hex;
using response_testing::messages_of;

// Components of the usual accepted AARE.
const std::string kContext = "A1 09 06 07 60 85 74 05 08 01 01";
// Component [2] wraps an INTEGER; 0 stands for accepted.
const std::string kAccepted = "A2 03 02 01 00";
// Component [3] holds a further choice: A1 for a diagnostic of the service user, A2 for one of the
// provider, each around an INTEGER.
const std::string kDiagnosticNone = "A3 05 A1 03 02 01 00";
// Component [30] wraps an OCTET STRING of 14 bytes, so the outer length is 2 + 14 = 16 (0x10).
const std::string kUserInformation = "BE 10 04 0E 08 00 06 5F 1F 04 00 00 10 14 00 EF 00 07";

// 61, the content length, then the components.
std::string aare_of(const std::string& components) {
    // The length goes out as a single octet, so the components must stay within 127 bytes; from
    // 0x80 on, BER reads that octet as the start of a long-form length.
    const size_t length = from_hex(components).size();
    char header[8];
    std::snprintf(header, sizeof header, "61 %02zX ", length);
    return header + components;
}

// Puts the extra component after the three required ones, so a case built on this shows the effect
// of that component alone. An empty string gives the smallest accepted AARE.
std::string base_with(const std::string& extra) {
    return aare_of(kContext + " " + kAccepted + " " + kDiagnosticNone + " " + extra);
}

// The record that those three required components decode to. The context name is the content of
// the object identifier without its 06 07 header, and the remaining fields keep their defaults.
AareParameters accepted_without_user_information() {
    AareParameters params;
    params.application_context_name = from_hex("60 85 74 05 08 01 01");
    params.result = DlmsAssociationResult::Accepted;
    params.result_src_diagnostic = DlmsSourceDiagnostic::None;
    return params;
}

struct DecodeCase {
    // Becomes part of the test's name, so it must be unique in the table and made of letters and
    // digits.
    const char* name;
    std::string input;
    std::function<void(AareParameters&)> expect;  // applied to the accepted record
};

// Runs the one test body below once for each row of the table, so a failing row does not hide the
// others.
class AareDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(AareDecodeTest, Decodes) {
    const DecodeCase& c = GetParam();
    auto decoded = decode_aare(from_hex(c.input));
    // Has to stop the test here, since the lines below dereference the result.
    ASSERT_TRUE(decoded) << messages_of(decoded.error());
    AareParameters expected = accepted_without_user_information();
    // A row states only what differs from the accepted record. Because whole records are compared,
    // a field that the decoder sets unexpectedly fails the row as well.
    c.expect(expected);
    EXPECT_EQ(*decoded, expected) << to_debug_string(*decoded);
}

// Besides plain components, the rows fix what the decoder tolerates: any order, repeats where the
// last one wins, and surplus bytes inside components or after the AARE. Invocation ids that do not
// fit a byte, such as 256 (02 02 01 00) or -1 (02 01 FF), are dropped without failing the AARE. In
// the protocol version each set bit adds its power of two, so the two bits of 06 C0 give 1 + 2 =
// 3.
INSTANTIATE_TEST_SUITE_P(
    Aare, AareDecodeTest,
    ::testing::Values(
        DecodeCase{"Example",
                   "61 29 A1 09 06 07 60 85 74 05 08 01 01 A2 03 02 01 00 A3 05 A1 03 02 01 00 BE "
                   "10 04 0E 08 00 06 5F 1F 04 00 00 10 14 00 EF 00 07",
                   [](AareParameters& p) {
                       // The content of the OCTET STRING alone, without its 04 0E header.
                       p.user_information = from_hex("08 00 06 5F 1F 04 00 00 10 14 00 EF 00 07");
                   }},
        DecodeCase{"RejectedDecodesToo",
                   aare_of(kContext + " A2 03 02 01 01 A3 05 A1 03 02 01 0D " + kUserInformation),
                   [](AareParameters& p) {
                       // A refused association is still a successful decode, so callers must look
                       // at the result field and not only at whether decoding worked.
                       p.result = DlmsAssociationResult::PermanentRejected;
                       p.result_src_diagnostic = DlmsSourceDiagnostic::AuthenticationFailure;
                       p.user_information = from_hex("08 00 06 5F 1F 04 00 00 10 14 00 EF 00 07");
                   }},
        DecodeCase{"ProviderDiagnostic",
                   aare_of(kContext + " " + kAccepted + " A3 05 A2 03 02 01 01"),
                   [](AareParameters& p) {
                       // The inner tag is A2 here instead of A1, yet the code lands in the same
                       // field.
                       p.result_src_diagnostic = DlmsSourceDiagnostic::NoReasonGiven;
                   }},
        DecodeCase{"ComponentsInAnyOrder",
                   aare_of(kDiagnosticNone + " " + kAccepted + " " + kContext),
                   [](AareParameters&) {}},
        DecodeCase{"LaterComponentReplacesEarlier",
                   aare_of(kContext + " A2 03 02 01 01 " + kDiagnosticNone + " " + kAccepted),
                   [](AareParameters&) {}},
        DecodeCase{"TrailingBytesInsideComponentsIgnored",
                   aare_of("A1 0A 06 07 60 85 74 05 08 01 01 FF A2 04 02 01 00 FF " +
                           kDiagnosticNone + " BE 05 04 01 AA 00 00"),
                   [](AareParameters& p) { p.user_information = from_hex("AA"); }},
        DecodeCase{"BytesAfterTheAareIgnored", base_with("") + " 00 11 22", [](AareParameters&) {}},
        DecodeCase{"AcseRequirements", base_with("88 02 07 80"),
                   [](AareParameters& p) {
                       // The first content octet counts the unused bits: 8 - 7 leaves 1.
                       p.responder_acse_requirements = BitString{1, {0x80}};
                   }},
        DecodeCase{"AcseRequirementsWideUnusedCount", base_with("88 03 0A 80 00"),
                   [](AareParameters& p) {
                       // An unused count above 7 is accepted as long as the data has that many
                       // bits: 16 - 10 leaves 6. Both data bytes are kept.
                       p.responder_acse_requirements = BitString{6, {0x80, 0x00}};
                   }},
        DecodeCase{"MechanismName", base_with("89 07 60 85 74 05 08 02 01"),
                   [](AareParameters& p) { p.mechanism_name = from_hex("60 85 74 05 08 02 01"); }},
        DecodeCase{"AeQualifierKeepsTheInnerElement", base_with("A5 03 02 01 07"),
                   [](AareParameters& p) { p.responding_ae_qualifier = from_hex("02 01 07"); }},
        DecodeCase{"ImplementationInformation", base_with("BD 03 41 42 43"),
                   [](AareParameters& p) { p.implementation_information = from_hex("41 42 43"); }},
        // [0] IMPLICIT BIT STRING: bit k stands for version k + 1.
        DecodeCase{"ProtocolVersion1", base_with("80 02 07 80"),
                   [](AareParameters& p) { p.protocol_version = 1; }},
        DecodeCase{"ProtocolVersions1And2", base_with("80 02 06 C0"),
                   [](AareParameters& p) { p.protocol_version = 3; }},
        DecodeCase{"ProtocolVersionEmptyBitString", base_with("80 01 00"),
                   [](AareParameters&) {}},
        // [4] is an AP title (system title or object identifier): accepted, not a number.
        DecodeCase{"ApTitleSystemTitle", base_with("A4 0A 04 08 4D 45 4C 64 70 B7 1B 11"),
                   [](AareParameters&) {}},
        DecodeCase{"ApTitleObjectIdentifier", base_with("A4 04 06 02 2B 06"),
                   [](AareParameters&) {}},
        DecodeCase{"ApInvocationId", base_with("A6 03 02 01 05"),
                   [](AareParameters& p) { p.responding_ap_invocation_id = 5; }},
        DecodeCase{"AeInvocationId", base_with("A7 03 02 01 09"),
                   [](AareParameters& p) { p.responding_ae_invocation_id = 9; }},
        DecodeCase{"InvocationIdBeyondAByteLeftOut", base_with("A7 04 02 02 01 00"),
                   [](AareParameters&) {}},
        DecodeCase{"NegativeInvocationIdLeftOut", base_with("A6 03 02 01 FF"),
                   [](AareParameters&) {}},
        // [10] charstring: the challenge bytes whole, eight bits each.
        DecodeCase{"AuthenticationValueCharstring",
                   base_with("AA 0A 80 08 50 36 77 52 4A 32 31 46"),
                   [](AareParameters& p) {
                       // Under inner tag 80 no octet is taken off as an unused count, so 8 bytes
                       // give 64 bits.
                       p.responding_authentication_value =
                           BitString{64, from_hex("50 36 77 52 4A 32 31 46")};
                   }},
        DecodeCase{"AuthenticationValueBitstring", base_with("AA 04 81 02 07 80"),
                   [](AareParameters& p) {
                       // Under inner tag 81 the first octet is the unused count again: 07 leaves
                       // one bit of 0x80.
                       p.responding_authentication_value = BitString{1, {0x80}};
                   }},
        DecodeCase{"AuthenticationValueEmptyBitstring", base_with("AA 03 81 01 00"),
                   [](AareParameters& p) { p.responding_authentication_value = BitString{}; }},
        DecodeCase{"AcseRequirementsEmpty", base_with("88 01 00"),
                   [](AareParameters& p) { p.responder_acse_requirements = BitString{}; }},
        DecodeCase{"AuthenticationValueOther", base_with("AA 04 A3 02 05 00"),
                   [](AareParameters& p) {
                       // The content of the inner A3 element is kept undecoded, header bytes 05 00
                       // included, and counted as 2 * 8 = 16 bits.
                       p.responding_authentication_value = BitString{16, {0x05, 0x00}};
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

struct FailCase {
    const char* name;
    std::string input;
    // The complete text, with the messages of all wrapped reports joined.
    const char* message;
};

class AareFailTest : public ::testing::TestWithParam<FailCase> {};

TEST_P(AareFailTest, Fails) {
    const FailCase& c = GetParam();
    auto decoded = decode_aare(from_hex(c.input));
    // Must stop the test on an unexpected success, because error() is read next.
    ASSERT_FALSE(decoded);
    EXPECT_EQ(messages_of(decoded.error()), c.message);
}

// With several required components absent, the first one missing in the order context name,
// result, diagnostic is reported. Some rows sit on either side of a limit: tag 9F 81 7F is number
// 1 * 128 + 127 = 255 and merely unexpected, while 9F 82 00 is 2 * 128 = 256 and fails the
// conversion to a byte. Unlike an invocation id, a result of 256 or -1 fails the AARE. In
// LengthClaimsMore, 0x30 announces 48 bytes, but only 11 + 5 + 7 = 23 follow.
INSTANTIATE_TEST_SUITE_P(
    Aare, AareFailTest,
    ::testing::Values(
        FailCase{"NoResult", aare_of(kContext + " " + kDiagnosticNone),
                 "`result` must be initialized"},
        FailCase{"NoDiagnostic", aare_of(kContext + " " + kAccepted),
                 "`result_src_diagnostic` must be initialized"},
        FailCase{"OnlyUserInformation", aare_of(kUserInformation),
                 "`application_context_name` must be initialized"},
        FailCase{"Empty", "61 00", "`application_context_name` must be initialized"},
        FailCase{"TagNumber31", base_with("BF 1F 00"), "Unexpected Aare context type"},
        FailCase{"TagNumber12", base_with("AC 00"), "Unexpected Aare context type"},
        FailCase{"TagNumber255", base_with("9F 81 7F 00"), "Unexpected Aare context type"},
        FailCase{"TagNumber256", base_with("9F 82 00 00"),
                 "out of range integral type conversion attempted"},
        FailCase{"Aarq", "60 03 A1 01 00", "Invalid BER tag [Expected=1, Found=0]"},
        FailCase{"ContextSpecificOuter", "A1 03 A1 01 00",
                 "Invalid BER object [Expected=Application, Found=ContextSpecific]"},
        FailCase{"UniversalOuter", "30 00",
                 "Invalid BER object [Expected=Application, Found=Universal]"},
        FailCase{"ResultThree", aare_of(kContext + " A2 03 02 01 03 " + kDiagnosticNone),
                 "Unknown Association Result code: 3"},
        FailCase{"Result256", aare_of(kContext + " A2 04 02 02 01 00 " + kDiagnosticNone),
                 "out of range integral type conversion attempted"},
        FailCase{"ResultNegative", aare_of(kContext + " A2 03 02 01 FF " + kDiagnosticNone),
                 "Negative BER Integer cannot be read as u32"},
        FailCase{"ResultFiveBytes",
                 aare_of(kContext + " A2 07 02 05 01 00 00 00 00 " + kDiagnosticNone),
                 "BER number does not fit 32 bits"},
        FailCase{"ResultNotAnInteger", aare_of(kContext + " A2 03 04 01 00 " + kDiagnosticNone),
                 "BER element is not a number [Kind=OctetString]"},
        FailCase{"ResultEmpty", aare_of(kContext + " A2 00 " + kDiagnosticNone),
                 "Not enough data for a BER identifier"},
        FailCase{"DiagnosticFifteen", aare_of(kContext + " " + kAccepted + " A3 05 A1 03 02 01 0F"),
                 "Unknown diagnostic code: 15"},
        FailCase{"Diagnostic300", aare_of(kContext + " " + kAccepted + " A3 06 A1 04 02 02 01 2C"),
                 "out of range integral type conversion attempted"},
        FailCase{"AcseRequirementsOneOctet", base_with("88 01 07"),
                 "Not enough data to cast to BitString"},
        FailCase{"AcseRequirementsUnusedBeyondData", base_with("88 02 09 80"),
                 "Unused bits exceed the BitString data [Unused=9, Available=8]"},
        FailCase{"AcseRequirementsUniversal", base_with("08 01 00"),
                 "Unable to cast variant to BitString"},
        FailCase{"LengthClaimsMore",
                 "61 30 A1 09 06 07 60 85 74 05 08 01 01 A2 03 02 01 00 A3 05 A1 03 02 01 00",
                 "BER content shorter than its length [Length=48, Available=23]"},
        // A malformed component anywhere fails the whole AARE, before any is used.
        FailCase{"MalformedLastComponent", base_with("BE 05 04 01"),
                 "BER content shorter than its length [Length=5, Available=2]"},
        FailCase{"MalformedInnerElement",
                 aare_of("A1 02 06 07 " + kAccepted + " " + kDiagnosticNone),
                 "BER content shorter than its length [Length=7, Available=0]"},
        FailCase{"ProtocolVersionEmpty", base_with("80 00"),
                 "Not enough data to cast to BitString"},
        FailCase{"ApTitleMalformed", base_with("A4 02 04 05"),
                 "BER content shorter than its length [Length=5, Available=0]"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AareExpect, WrapsTheDecoderFailure) {
    auto expected = expect_aare(from_hex(aare_of(kContext + " " + kDiagnosticNone)));
    ASSERT_FALSE(expected);
    // The outer report comes first and its cause after the arrow.
    EXPECT_EQ(messages_of(expected.error()),
              "Error parsing aare object <- `result` must be initialized");
    // A good AARE must pass through the wrapper without an error.
    EXPECT_TRUE(expect_aare(from_hex(base_with(""))));
}

TEST(AareBuilder, ChecksRequiredFieldsInOrder) {
    AareParametersBuilder builder;
    // Builds from the builder's current state and gives the error text, or "built" on success. It
    // runs after each setter on the same builder, so build() must leave the fields in place.
    const auto missing = [&] {
        auto built = builder.build();
        auto* error = std::get_if<AareParametersBuilderError>(&built);
        return error ? error->display_text() : std::string("built");
    };
    // The builder insists on a protocol version, although an AARE without that component decodes.
    EXPECT_EQ(missing(), "`protocol_version` must be initialized");
    // Setting the result early shows that the check follows its own fixed order and not the order
    // of the setter calls: the message stays the same here, and the result is never reported as
    // missing later.
    builder.result(DlmsAssociationResult::Accepted);
    EXPECT_EQ(missing(), "`protocol_version` must be initialized");
    builder.protocol_version(0);
    EXPECT_EQ(missing(), "`application_context_name` must be initialized");
    builder.application_context_name(from_hex("01"));
    EXPECT_EQ(missing(), "`result_src_diagnostic` must be initialized");
    builder.result_src_diagnostic(DlmsSourceDiagnostic::None);
    EXPECT_EQ(missing(), "built");

    // Setters can be chained, and a second call for the same field replaces the first value.
    builder.mechanism_name(from_hex("01")).mechanism_name(from_hex("02"));
    // std::get throws if build() gave an error, which would fail the test.
    auto built = std::get<AareParameters>(builder.build());
    EXPECT_EQ(built.mechanism_name, from_hex("02"));
    // An optional field that was never set does not stop the build and stays empty.
    EXPECT_FALSE(built.user_information);
}

TEST(AareBuilder, ErrorRendering) {
    const AareParametersBuilderError uninitialized{
        AareParametersBuilderError::Kind::UninitializedField, "result"};
    // For this kind the stored text is a field name, and the display text adds the sentence around
    // it.
    EXPECT_EQ(uninitialized.display_text(), "`result` must be initialized");
    EXPECT_EQ(uninitialized.to_debug_string(), "UninitializedField(\"result\")");
    const AareParametersBuilderError validation{AareParametersBuilderError::Kind::ValidationError,
                                                "bad value"};
    // For this kind the stored text is already the whole message and is shown as it is; only the
    // debug form adds the kind and quotes.
    EXPECT_EQ(validation.display_text(), "bad value");
    EXPECT_EQ(validation.to_debug_string(), "ValidationError(\"bad value\")");
}

TEST(AareBitString, FromEveryKind) {
    // The bit count is 8 times the data bytes less the unused count, so 03 02 07 80 gives 8 - 7 =
    // 1. The universal tag 03 is accepted, as are the context-specific 88 and the private C8, but
    // another universal type such as 04 is refused. A lone count octet is an empty bit string when
    // it is 0 and an error when it is 1. With 08 FF no bits remain, yet the data byte is kept.
    const struct {
        const char* input;
        bool ok;
        BitString bits;
        const char* message;
    } cases[] = {
        {"03 02 07 80", true, {1, {0x80}}, ""},
        {"03 03 00 12 34", true, {16, {0x12, 0x34}}, ""},
        {"88 03 0A 80 00", true, {6, {0x80, 0x00}}, ""},
        {"C8 02 00 FF", true, {8, {0xFF}}, ""},
        {"88 02 08 FF", true, {0, {0xFF}}, ""},
        {"88 01 00", true, {0, {}}, ""},
        {"03 01 00", true, {0, {}}, ""},
        {"88 00", false, {}, "Not enough data to cast to BitString"},
        {"88 01 01", false, {}, "Not enough data to cast to BitString"},
        {"04 02 00 FF", false, {}, "Unable to cast variant to BitString"},
        {"88 02 FF 00",
         false,
         {},
         "Unused bits exceed the BitString data [Unused=255, Available=8]"},
    };
    for (const auto& c : cases) {
        auto element = ber::read_element(from_hex(c.input));
        // The input is printed with each check because all rows share one test. A failed ASSERT
        // ends the whole loop, while a failed EXPECT lets the later rows run.
        ASSERT_TRUE(element) << c.input;
        auto bits = bit_string_from_ber(element->element);
        // Guards both branches below: the value may be read only on success and the error only on
        // failure.
        ASSERT_EQ(bits.has_value(), c.ok) << c.input;
        if (c.ok) {
            EXPECT_EQ(*bits, c.bits) << c.input;
            // The rule that readers of a BitString rely on: the count never reaches past the data.
            // It can be lower, as in the row with 10 unused bits out of 16.
            EXPECT_LE(bits->num_bits, 8 * bits->data.size());
        } else {
            EXPECT_EQ(bits.error().message(), c.message) << c.input;
        }
    }
}

TEST(AarePeerVectors, RealAaresDecodeWithTheirResult) {
    SKIP_WITHOUT_PEER_VECTORS();
    const auto vectors = response_testing::peer_vectors_of_kind("aare-");
    // Without a minimum count, an empty or wrongly filtered set would let the loop below pass
    // without checking anything.
    ASSERT_GE(vectors.size(), 7u);
    for (auto vector : vectors) {
        auto decoded = decode_aare(from_hex(vector["hex"]));
        ASSERT_TRUE(decoded) << vector["id"] << ": " << messages_of(decoded.error());
        // Any other kind that begins with "aare-" counts as accepted, so a new kind of refusal has
        // to be added here.
        const bool rejected = vector["kind"] == "aare-rejected";
        EXPECT_EQ(decoded->result == DlmsAssociationResult::Accepted, !rejected) << vector["id"];
        // Expected of the rejected ones as well: a refusal also carries user information.
        EXPECT_TRUE(decoded->user_information) << vector["id"];
    }
}

TEST(AarePeerVectors, HighLevelSecurityAare) {
    // The length octet 0x42 is 66, the sum of seven components: 11 + 5 + 7 + 4 + 9 + 12 + 18. The
    // hex is written without spaces, which from_hex takes as well.
    auto decoded = decode_aare(from_hex(
        "6142A109060760857405080101A203020100A305A10302010E88020780890760857405080205AA0A8008503677"
        "524A323146BE10040E0800065F1F040000501F01F40007"));
    ASSERT_TRUE(decoded) << messages_of(decoded.error());
    // Code 0x0E (14) comes together with result 0, so an accepted association can still carry a
    // diagnostic other than None.
    EXPECT_EQ(decoded->result_src_diagnostic, DlmsSourceDiagnostic::AuthenticationRequired);
    // The parentheses keep the preprocessor from splitting the braced value at its commas into
    // extra macro arguments.
    EXPECT_EQ(decoded->responder_acse_requirements, (BitString{1, {0x80}}));
    // Tag 89 replaces the object identifier's own tag, so no 06 07 header stands before these
    // bytes on the wire, unlike in the context name under A1.
    EXPECT_EQ(decoded->mechanism_name, from_hex("60 85 74 05 08 02 05"));
    EXPECT_EQ(decoded->responding_authentication_value,
              (BitString{64, from_hex("50 36 77 52 4A 32 31 46")}));
    EXPECT_EQ(decoded->user_information, from_hex("0800065F1F040000501F01F40007"));
}

}  // namespace
}  // namespace meterproto::dlms
