// Hex fixtures, error chains and the peer vectors, for the tests of the COSEM response side.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "hdlc_test_support.hpp"

namespace meterproto::dlms::response_testing {

using hdlc::testing::from_hex;
using hdlc::testing::messages_of;

using PeerVector = std::map<std::string, std::string>;

// The vectors whose kind starts with `prefix`, in file order.
inline std::vector<PeerVector> peer_vectors_of_kind(const std::string& prefix) {
    std::vector<PeerVector> selected;
    for (auto& vector : hdlc::testing::read_peer_vectors()) {
        if (vector["kind"].rfind(prefix, 0) == 0) selected.push_back(vector);
    }
    return selected;
}

}  // namespace meterproto::dlms::response_testing
