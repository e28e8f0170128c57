// The three result enumerations: which bytes convert, the failure texts, the display texts.
#include "dlms/results.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace meterproto::dlms {
namespace {

// Goes through the whole byte range, so a newly accepted code fails the test just as a lost one
// does. The text of a refusal ends in the decimal code, for example 3.
TEST(ResultsConversion, AssociationResultAcceptsExactlyZeroToTwo) {
    for (int code = 0; code <= 255; ++code) {
        auto result = association_result_from_u8(static_cast<uint8_t>(code));
        if (code <= 2) {
            ASSERT_TRUE(result) << code;
            EXPECT_EQ(static_cast<int>(*result), code);
        } else {
            ASSERT_FALSE(result) << code;
            EXPECT_EQ(result.error().message(),
                      "Unknown Association Result code: " + std::to_string(code));
        }
    }
    // The loop compares numbers only; this line ties the highest code to its enumerator.
    EXPECT_EQ(*association_result_from_u8(2), DlmsAssociationResult::TransientRejected);
}

// Same scheme as for the association result, with 14 as the last accepted code and 15 as the first
// refused one.
TEST(ResultsConversion, SourceDiagnosticAcceptsExactlyZeroToFourteen) {
    for (int code = 0; code <= 255; ++code) {
        auto diagnostic = source_diagnostic_from_u8(static_cast<uint8_t>(code));
        if (code <= 14) {
            ASSERT_TRUE(diagnostic) << code;
            EXPECT_EQ(static_cast<int>(*diagnostic), code);
        } else {
            ASSERT_FALSE(diagnostic) << code;
            EXPECT_EQ(diagnostic.error().message(),
                      "Unknown diagnostic code: " + std::to_string(code));
        }
    }
    EXPECT_EQ(*source_diagnostic_from_u8(14), DlmsSourceDiagnostic::AuthenticationRequired);
}

// The valid codes have gaps, so a range check is not enough: 5 to 8, 10, 20 to 249 and 251 to 255
// must be refused. The refusal text is fixed and does not name the code, unlike in the other two
// conversions.
TEST(ResultsConversion, DataAccessResultAcceptsOnlyItsMembers) {
    // These sixteen codes are the same ones the table of texts below lists, so a new member has to
    // be added in both places.
    const std::set<int> members{0, 1, 2, 3, 4, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19, 250};
    for (int code = 0; code <= 255; ++code) {
        auto result = data_access_result_from_u8(static_cast<uint8_t>(code));
        if (members.count(code) != 0) {
            ASSERT_TRUE(result) << code;
            EXPECT_EQ(static_cast<int>(*result), code);
        } else {
            ASSERT_FALSE(result) << code;
            EXPECT_EQ(result.error().message(), "Invalid value for Data Access Result");
        }
    }
}

// A member has two renderings: the display text, which the response decoder puts after "Data
// access error: ", and the debug text, which is the enumerator's name. Code 4 shows the
// difference, with "Undefined object" against "ObjectUndefined".
TEST(ResultsText, DataAccessDisplayTextsAreTheirOwnWords) {
    const struct {
        int code;
        const char* text;
        const char* name;
    } cases[] = {
        {0, "Success", "Success"},
        {1, "Hardware fault", "HardwareFault"},
        {2, "Temporary failure", "TemporaryFailure"},
        {3, "Read/Write denied", "ReadWriteDenied"},
        {4, "Undefined object", "ObjectUndefined"},
        {9, "Inconsistent object class", "ObjectClassInconsistent"},
        {11, "Unavailable object", "ObjectUnavailable"},
        {12, "Unmatched type", "TypeUnmatched"},
        {13, "Access scope violated", "ScopeOfAccessViolated"},
        {14, "Data block unavailable", "DataBlocUnavailable"},
        {15, "Aborted (Long GET)", "LongGetAborted"},
        {16, "No long GET in progress", "NoLongGetInProgress"},
        {17, "Aborted (Long SET)", "LongSetAborted"},
        {18, "No long SET in progress", "NoLongSetInProgress"},
        {19, "Invalid data block number", "DataBlockNumberInvalid"},
        {250, "Other", "OtherReason"},
    };
    for (const auto& c : cases) {
        auto result = data_access_result_from_u8(static_cast<uint8_t>(c.code));
        // Has to be an ASSERT because the next lines dereference the result. The text comparisons
        // are EXPECTs, so one wrong text does not hide the others.
        ASSERT_TRUE(result) << c.code;
        EXPECT_EQ(data_access_result_text(*result), c.text) << c.code;
        EXPECT_EQ(to_debug_string(*result), c.name) << c.code;
    }
}

// Samples the association and diagnostic enumerations; the debug names of the data access results
// are covered row by row in the test above.
TEST(ResultsText, DebugRenderingIsTheMemberName) {
    EXPECT_EQ(to_debug_string(DlmsAssociationResult::PermanentRejected), "PermanentRejected");
    EXPECT_EQ(to_debug_string(DlmsSourceDiagnostic::None), "None");
    EXPECT_EQ(to_debug_string(DlmsSourceDiagnostic::CallingAeQualifierNotRecognized),
              "CallingAeQualifierNotRecognized");
    // The one member spelt with an s.
    EXPECT_EQ(to_debug_string(DlmsSourceDiagnostic::AuthenticationMechanismNameNotRecognised),
              "AuthenticationMechanismNameNotRecognised");
    EXPECT_EQ(to_debug_string(DlmsSourceDiagnostic::AuthenticationRequired),
              "AuthenticationRequired");
}

}  // namespace
}  // namespace meterproto::dlms
