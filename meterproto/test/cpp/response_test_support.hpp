// Hex fixtures, error chains and the peer vectors, for the tests of the COSEM response side.
#pragma once

#include <cctype>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/byte_buffer.hpp"
#include "core/error_report.hpp"

namespace meterproto::dlms::response_testing {

inline Bytes hex(const std::string& text) {
    std::string digits;
    for (const char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c))) digits.push_back(c);
    }
    if (digits.size() % 2 != 0) throw std::invalid_argument("odd hex fixture: " + text);
    Bytes bytes;
    for (size_t i = 0; i < digits.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// The top-level message, then each cause's, joined by " <- ".
inline std::string chain(const ErrorReport& report) {
    std::string text = report.message();
    for (const ErrorReport* cause = report.cause(); cause != nullptr; cause = cause->cause()) {
        text += " <- " + cause->message();
    }
    return text;
}

using PeerVector = std::map<std::string, std::string>;

// The vectors file is one array of flat objects with string, boolean or null values; only the
// string values are kept.
inline std::vector<PeerVector> peer_vectors() {
    std::ifstream file(PEER_VECTORS_FILE);
    if (!file) throw std::runtime_error("cannot open " PEER_VECTORS_FILE);
    std::stringstream content;
    content << file.rdbuf();
    const std::string text = content.str();

    std::vector<PeerVector> vectors;
    size_t i = 0;
    const auto read_string = [&] {
        std::string s;
        for (++i; i < text.size() && text[i] != '"'; ++i) {
            if (text[i] == '\\' && i + 1 < text.size()) ++i;
            s.push_back(text[i]);
        }
        ++i;
        return s;
    };
    PeerVector current;
    std::string key;
    bool expecting_value = false;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            std::string s = read_string();
            if (expecting_value) {
                current[key] = std::move(s);
                expecting_value = false;
            } else {
                key = std::move(s);
            }
        } else if (c == ':') {
            expecting_value = true;
            ++i;
        } else if (c == ',') {
            expecting_value = false;
            ++i;
        } else if (c == '}') {
            vectors.push_back(std::move(current));
            current.clear();
            expecting_value = false;
            ++i;
        } else {
            ++i;
        }
    }
    return vectors;
}

inline std::vector<PeerVector> peer_vectors_of_kind(const std::string& prefix) {
    std::vector<PeerVector> selected;
    for (auto& vector : peer_vectors()) {
        if (vector["kind"].rfind(prefix, 0) == 0) selected.push_back(vector);
    }
    return selected;
}

}  // namespace meterproto::dlms::response_testing
