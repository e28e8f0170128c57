// The plain objects {type, value} of a decoded value, made by a small JavaScript function from a
// flat description that native code writes. Making every object, array and Buffer through its
// own Node-API call costs several times what the engine needs to make them itself, and a decoded
// load profile holds thousands of them.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "bindings/napi/framework.hpp"

namespace meterproto::bindings {

// The values in pre-order, as 32-bit words: each value's type code, then by the kind that the
// code names nothing (None), 0 or 1 (Boolean), the number, the index of a text, the length of a
// byte string (its bytes come next in `bytes`), or the element count of a list (its elements
// follow). A number that is no 32-bit integer (a fraction, -0, beyond the range) goes into
// `doubles` instead, its code marked with kDoubleCode. Integers stay integers up to the objects,
// where the engine keeps them unboxed; the code alone tells the builder what follows it.
class PlainObjectDescription {
  public:
    static constexpr uint32_t kDoubleCode = 0x100;

    void add_null(uint32_t type) { words_.push_back(static_cast<int32_t>(type)); }
    void add_boolean(uint32_t type, bool value) { add(type, value ? 1 : 0); }
    void add_integer(uint32_t type, int32_t value) { add(type, value); }
    // Any number: as an integer where it is one.
    void add_number(uint32_t type, double value) {
        if (value >= -0x1p31 && value < 0x1p31) {
            const auto integer = static_cast<int32_t>(value);
            if (integer == value && (integer != 0 || !std::signbit(value))) {
                add(type, integer);
                return;
            }
        }
        add_double(type, value);
    }
    void add_double(uint32_t type, double value) {
        words_.push_back(static_cast<int32_t>(type | kDoubleCode));
        doubles_.push_back(value);
    }
    // The text must outlive the description.
    void add_text(uint32_t type, std::string_view text) {
        add(type, static_cast<int32_t>(texts_.size()));
        texts_.push_back(text);
    }
    // Lengths and counts come from A-XDR lengths of the input, which hold a byte each at least,
    // so they fit the word wherever the input fits memory.
    void add_bytes(uint32_t type, std::span<const uint8_t> bytes) {
        add(type, static_cast<int32_t>(bytes.size()));
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    }
    // The `count` elements are the next values added.
    void add_list(uint32_t type, size_t count) { add(type, static_cast<int32_t>(count)); }

    // Room for what about `input_size` bytes of A-XDR describe, so that the vectors seldom grow.
    void reserve_for(size_t input_size) {
        words_.reserve(input_size / 2 + 2);
        bytes_.reserve(input_size);
    }

    const std::vector<int32_t>& words() const { return words_; }
    const std::vector<double>& doubles() const { return doubles_; }
    std::span<const uint8_t> bytes() const { return bytes_; }
    const std::vector<std::string_view>& texts() const { return texts_; }

  private:
    void add(uint32_t type, int32_t payload) {
        words_.push_back(static_cast<int32_t>(type));
        words_.push_back(payload);
    }

    std::vector<int32_t> words_;
    std::vector<double> doubles_;
    std::vector<uint8_t> bytes_;
    std::vector<std::string_view> texts_;
};

// The first value of the description with everything nested in it, as new objects: own
// enumerable `type` then `value`, arrays for lists, a new Buffer for every byte string.
napi::JsResult<napi_value> build_plain_objects(napi_env env,
                                               const PlainObjectDescription& description);

}  // namespace meterproto::bindings
