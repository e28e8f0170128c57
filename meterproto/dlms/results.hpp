// Outcome codes that a meter sends back: the association result and ACSE source diagnostic of an
// AARE, and the data-access result of GET and short-name read responses.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/error_report.hpp"

namespace meterproto::dlms {

enum class DlmsAssociationResult : uint8_t {
    Accepted = 0,
    PermanentRejected = 1,
    TransientRejected = 2,
};

// The acse-service-user diagnostics. Member 11 is spelt "Recognised" on purpose: script code
// knows it by that name.
enum class DlmsSourceDiagnostic : uint8_t {
    None = 0,
    NoReasonGiven = 1,
    ApplicationContextNameNotSupported = 2,
    CallingApTitleNotRecognized = 3,
    CallingApInvocationIdentifierNotRecognized = 4,
    CallingAeQualifierNotRecognized = 5,
    CallingAeInvocationIdentifierNotRecognized = 6,
    CalledApTitleNotRecognized = 7,
    CalledApInvocationIdentifierNotRecognized = 8,
    CalledAeQualifierNotRecognized = 9,
    CalledAeInvocationIdentifierNotRecognized = 10,
    AuthenticationMechanismNameNotRecognised = 11,
    AuthenticationMechanismNameRequired = 12,
    AuthenticationFailure = 13,
    AuthenticationRequired = 14,
};

// Codes 5 to 8, 10, 20 to 249 and 251 to 255 are not results.
enum class DlmsDataAccessResult : uint8_t {
    Success = 0,
    HardwareFault = 1,
    TemporaryFailure = 2,
    ReadWriteDenied = 3,
    ObjectUndefined = 4,
    ObjectClassInconsistent = 9,
    ObjectUnavailable = 11,
    TypeUnmatched = 12,
    ScopeOfAccessViolated = 13,
    DataBlocUnavailable = 14,
    LongGetAborted = 15,
    NoLongGetInProgress = 16,
    LongSetAborted = 17,
    NoLongSetInProgress = 18,
    DataBlockNumberInvalid = 19,
    OtherReason = 250,
};

// Above 2: "Unknown Association Result code: <byte>".
Result<DlmsAssociationResult> association_result_from_u8(uint8_t code);
// Above 14: "Unknown diagnostic code: <byte>".
Result<DlmsSourceDiagnostic> source_diagnostic_from_u8(uint8_t code);
// Any byte that is not a member: "Invalid value for Data Access Result".
Result<DlmsDataAccessResult> data_access_result_from_u8(uint8_t code);

// The display text ("Hardware fault", "Undefined object", ... "Other"); it does not follow the
// member names.
std::string_view data_access_result_text(DlmsDataAccessResult result);

// Member names, for debug rendering.
std::string_view to_debug_string(DlmsAssociationResult result);
std::string_view to_debug_string(DlmsSourceDiagnostic diagnostic);
std::string_view to_debug_string(DlmsDataAccessResult result);

}  // namespace meterproto::dlms
