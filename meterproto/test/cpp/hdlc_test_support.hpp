// Hex fixtures, error chains and the peer vectors for the C++ tests, and the HDLC frames among
// the vectors.
#pragma once

#include <gtest/gtest.h>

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

namespace meterproto::hdlc::testing {

inline Bytes from_hex(const std::string& hex) {
    Bytes bytes;
    std::string digits;
    for (const char c : hex) {
        if (std::isxdigit(static_cast<unsigned char>(c))) digits.push_back(c);
    }
    if (digits.size() % 2 != 0) throw std::invalid_argument("odd hex fixture: " + hex);
    for (size_t i = 0; i < digits.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

inline std::string to_hex(std::span<const uint8_t> bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string hex;
    for (const uint8_t b : bytes) {
        hex.push_back(digits[b >> 4]);
        hex.push_back(digits[b & 0x0F]);
    }
    return hex;
}

inline ByteBuffer buffer_of(const std::string& hex) {
    return ByteBuffer(from_hex(hex));
}

// The top-level message, then each cause's, joined by " <- ".
inline std::string messages_of(const ErrorReport& report) {
    std::string text = report.message();
    for (const ErrorReport* cause = report.cause(); cause != nullptr; cause = cause->cause()) {
        text += " <- " + cause->message();
    }
    return text;
}

struct PeerFrame {
    Bytes bytes;  // with both flags
    bool crc_ok = false;
};

// The vectors file is an array of flat objects whose values are strings, booleans or null.
inline std::vector<std::map<std::string, std::string>> read_flat_json_objects(
    const std::string& text) {
    std::vector<std::map<std::string, std::string>> objects;
    size_t i = 0;
    auto read_string = [&]() {
        std::string s;
        ++i;  // opening quote
        while (i < text.size() && text[i] != '"') {
            if (text[i] == '\\' && i + 1 < text.size()) ++i;
            s.push_back(text[i++]);
        }
        ++i;
        return s;
    };
    while ((i = text.find('{', i)) != std::string::npos) {
        std::map<std::string, std::string> object;
        ++i;
        while (i < text.size() && text[i] != '}') {
            if (text[i] != '"') {
                ++i;
                continue;
            }
            const std::string key = read_string();
            i = text.find(':', i) + 1;
            while (std::isspace(static_cast<unsigned char>(text[i]))) ++i;
            if (text[i] == '"') {
                object[key] = read_string();
            } else {
                size_t end = text.find_first_of(",}\n", i);
                object[key] = text.substr(i, end - i);
                i = text.find_first_of(",}", end);
            }
        }
        objects.push_back(std::move(object));
    }
    return objects;
}

// The vectors file lies beside the repository, not in it: a lone clone has none.
inline bool peer_vectors_present() {
    return std::ifstream(PEER_VECTORS_FILE).good();
}

// Every object of the vectors file, in file order; a missing file throws.
inline std::vector<std::map<std::string, std::string>> read_peer_vectors() {
    std::ifstream file(PEER_VECTORS_FILE);
    if (!file) throw std::runtime_error("cannot open " PEER_VECTORS_FILE);
    std::stringstream text;
    text << file.rdbuf();
    return read_flat_json_objects(text.str());
}

inline std::vector<PeerFrame> peer_hdlc_frames() {
    std::vector<PeerFrame> frames;
    for (auto& object : read_peer_vectors()) {
        if (object["layer"] != "hdlc") continue;
        const std::string& hex =
            object.count("hex_with_flags") ? object["hex_with_flags"] : object["hex"];
        frames.push_back({from_hex(hex), object["crc_ok"] == "true"});
    }
    return frames;
}

}  // namespace meterproto::hdlc::testing

// First statement of every test that reads the vectors file: without the file the test is
// skipped with that reason.
#define SKIP_WITHOUT_PEER_VECTORS()                           \
    if (!::meterproto::hdlc::testing::peer_vectors_present()) \
    GTEST_SKIP() << "peer vectors not found at " PEER_VECTORS_FILE
