/*
 * Turns result bytes received from a meter into checked enum values, and those values back into
 * names or display text. Association results and diagnostics are numbered from 0 without gaps, so
 * a code doubles as the index into a name array, whose size is also the limit for accepted bytes.
 * Data-access codes have gaps and go through a table search instead. Parsing and rendering read
 * the same constant tables, so they agree on which codes exist and calls may come in any order.
 */
#include "dlms/results.hpp"

#include <array>
#include <string>

namespace meterproto::dlms {

namespace {

// The views point at string literals, so text handed out from a row stays valid for the whole run
// of the program.
struct DataAccessEntry {
    DlmsDataAccessResult result;
    std::string_view name;
    std::string_view text;
};

// Rows are matched by their code, not by position: code 9 sits in the sixth row. A code without a
// row is refused when parsed and has no text or name when rendered.
constexpr std::array<DataAccessEntry, 16> kDataAccessResults{{
    {DlmsDataAccessResult::Success, "Success", "Success"},
    {DlmsDataAccessResult::HardwareFault, "HardwareFault", "Hardware fault"},
    {DlmsDataAccessResult::TemporaryFailure, "TemporaryFailure", "Temporary failure"},
    {DlmsDataAccessResult::ReadWriteDenied, "ReadWriteDenied", "Read/Write denied"},
    {DlmsDataAccessResult::ObjectUndefined, "ObjectUndefined", "Undefined object"},
    {DlmsDataAccessResult::ObjectClassInconsistent, "ObjectClassInconsistent",
     "Inconsistent object class"},
    {DlmsDataAccessResult::ObjectUnavailable, "ObjectUnavailable", "Unavailable object"},
    {DlmsDataAccessResult::TypeUnmatched, "TypeUnmatched", "Unmatched type"},
    {DlmsDataAccessResult::ScopeOfAccessViolated, "ScopeOfAccessViolated", "Access scope violated"},
    {DlmsDataAccessResult::DataBlocUnavailable, "DataBlocUnavailable", "Data block unavailable"},
    {DlmsDataAccessResult::LongGetAborted, "LongGetAborted", "Aborted (Long GET)"},
    {DlmsDataAccessResult::NoLongGetInProgress, "NoLongGetInProgress", "No long GET in progress"},
    {DlmsDataAccessResult::LongSetAborted, "LongSetAborted", "Aborted (Long SET)"},
    {DlmsDataAccessResult::NoLongSetInProgress, "NoLongSetInProgress", "No long SET in progress"},
    {DlmsDataAccessResult::DataBlockNumberInvalid, "DataBlockNumberInvalid",
     "Invalid data block number"},
    {DlmsDataAccessResult::OtherReason, "OtherReason", "Other"},
}};

// Order must follow the enumerator values, since the code is used as the index.
constexpr std::array<std::string_view, 3> kAssociationResultNames{"Accepted", "PermanentRejected",
                                                                  "TransientRejected"};

// Position is the code here too: index 13 must stay "AuthenticationFailure". Inserting a name in
// the middle would shift the names after it.
constexpr std::array<std::string_view, 15> kSourceDiagnosticNames{
    "None",
    "NoReasonGiven",
    "ApplicationContextNameNotSupported",
    "CallingApTitleNotRecognized",
    "CallingApInvocationIdentifierNotRecognized",
    "CallingAeQualifierNotRecognized",
    "CallingAeInvocationIdentifierNotRecognized",
    "CalledApTitleNotRecognized",
    "CalledApInvocationIdentifierNotRecognized",
    "CalledAeQualifierNotRecognized",
    "CalledAeInvocationIdentifierNotRecognized",
    "AuthenticationMechanismNameNotRecognised",
    "AuthenticationMechanismNameRequired",
    "AuthenticationFailure",
    "AuthenticationRequired",
};

// Returns a pointer into the static table, or null when no row has the code, so callers must test
// it before use.
const DataAccessEntry* find_data_access_entry(uint8_t code) {
    for (const auto& entry : kDataAccessResults) {
        if (static_cast<uint8_t>(entry.result) == code) return &entry;
    }
    return nullptr;
}

}  // namespace

Result<DlmsAssociationResult> association_result_from_u8(uint8_t code) {
    // The range check has to come before the cast, because the cast itself accepts any byte.
    if (code < kAssociationResultNames.size()) return static_cast<DlmsAssociationResult>(code);
    // std::to_string takes the byte as an integer, so the message shows a decimal number, not a
    // character.
    return ErrorReport("Unknown Association Result code: " + std::to_string(code));
}

Result<DlmsSourceDiagnostic> source_diagnostic_from_u8(uint8_t code) {
    if (code < kSourceDiagnosticNames.size()) return static_cast<DlmsSourceDiagnostic>(code);
    return ErrorReport("Unknown diagnostic code: " + std::to_string(code));
}

Result<DlmsDataAccessResult> data_access_result_from_u8(uint8_t code) {
    if (const DataAccessEntry* entry = find_data_access_entry(code)) return entry->result;
    return ErrorReport("Invalid value for Data Access Result");
}

// Gives an empty view, not "?", for a value outside the table.
std::string_view data_access_result_text(DlmsDataAccessResult result) {
    const DataAccessEntry* entry = find_data_access_entry(static_cast<uint8_t>(result));
    return entry ? entry->text : std::string_view{};
}

std::string_view to_debug_string(DlmsAssociationResult result) {
    const auto code = static_cast<size_t>(result);
    return code < kAssociationResultNames.size() ? kAssociationResultNames[code] : "?";
}

std::string_view to_debug_string(DlmsSourceDiagnostic diagnostic) {
    const auto code = static_cast<size_t>(diagnostic);
    return code < kSourceDiagnosticNames.size() ? kSourceDiagnosticNames[code] : "?";
}

// Uses the name column: ReadWriteDenied gives "ReadWriteDenied" here but "Read/Write denied" as
// display text.
std::string_view to_debug_string(DlmsDataAccessResult result) {
    const DataAccessEntry* entry = find_data_access_entry(static_cast<uint8_t>(result));
    return entry ? entry->name : std::string_view{"?"};
}

}  // namespace meterproto::dlms
