// The association request (AARQ): ACSE in BER with the xDLMS InitiateRequest in its user
// information. Association without authentication or with low-level security (a password); the
// high-level mechanisms are accepted and give the request of no authentication.
#pragma once

#include <cstdint>
#include <string>

#include "core/byte_buffer.hpp"
#include "core/error_report.hpp"
#include "dlms/cosem_pdu.hpp"

namespace meterproto::dlms {

enum class AuthenticationMechanism : uint8_t {
    None = 0,
    Low = 1,
    High = 2,
    HighMd5 = 3,
    HighSha1 = 4,
    HighGmac = 5,
    HighSha256 = 6,
    HighEcdsa = 7,
};

// The mechanism and, for Low only, the password (its UTF-8 bytes go on the wire).
struct DlmsAuthentication {
    AuthenticationMechanism mechanism = AuthenticationMechanism::None;
    std::string password;

    bool operator==(const DlmsAuthentication&) const = default;
};

struct AarqOptions {
    uint8_t protocol_version = 0;  // 0: no protocol-version component (the ACSE default)
    bool use_logical_name = true;
    bool ciphered = false;
    DlmsAuthentication authentication;
    uint32_t conformance = 0;  // conformance bits 0..23
    bool response_allowed = false;
    uint8_t quality_of_service = 0;  // 0: none proposed
    uint16_t max_pdu_size = 0;       // client-max-receive-pdu-size
};

// Highest conformance value whose bits fit the 24-bit conformance block.
inline constexpr uint32_t kMaxConformance = 0x00FFFFFF;

// Fills the AARQ record. Fails with "Invalid conformance value" for a conformance above
// kMaxConformance, and with "Error creating AARQ parameters" (the cause says why) for a password
// too long for its length fields.
Result<AarqParameters> build_aarq(const AarqOptions& options);

// Appends the AARQ element (tag 0x60, length, components) for `params`. Fails with
// "out of range integral type conversion attempted" when its content exceeds 255 bytes; nothing is
// appended then.
Result<void> encode_aarq(const AarqParameters& params, ByteBuffer& output);

}  // namespace meterproto::dlms
