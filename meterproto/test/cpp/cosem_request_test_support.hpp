// Peer request APDUs by id, for the request encoder and AARQ tests.
#pragma once

#include <map>
#include <stdexcept>
#include <string>

#include "hdlc_test_support.hpp"

namespace meterproto::dlms::request_testing {

using hdlc::testing::from_hex;
using hdlc::testing::messages_of;
using hdlc::testing::to_hex;

// The request bytes of a peer vector as the encoder writes them: the LLC header and the APDU. For
// an APDU vector the header is put in front; for an HDLC I-frame it is the information field (the
// bytes from E6 E6 00 up to the frame check sequence and closing flag).
inline std::string peer_request_hex(const std::string& id) {
    static const std::map<std::string, std::map<std::string, std::string>> vectors = [] {
        std::map<std::string, std::map<std::string, std::string>> by_id;
        for (auto& object : hdlc::testing::read_peer_vectors()) {
            by_id[object["id"]] = object;
        }
        return by_id;
    }();
    const auto found = vectors.find(id);
    if (found == vectors.end()) throw std::invalid_argument("no peer vector " + id);
    const std::string hex = to_hex(from_hex(found->second.at("hex")));
    if (found->second.at("layer") == "apdu") return "E6E600" + hex;
    size_t start = hex.find("E6E600");
    while (start != std::string::npos && start % 2 != 0) start = hex.find("E6E600", start + 1);
    if (start == std::string::npos) throw std::invalid_argument("no LLC header in " + id);
    const size_t trailer = hex.size() >= 2 && hex.ends_with("7E") ? 6 : 4;
    return hex.substr(start, hex.size() - trailer - start);
}

}  // namespace meterproto::dlms::request_testing
