// The plain objects {type, value} of a decoded value, made by a small JavaScript function from a
// flat description that native code writes. Making every object, array and Buffer through its
// own Node-API call costs several times what the engine needs to make them itself, and a decoded
// load profile holds thousands of them.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "bindings/napi/framework.hpp"

namespace meterproto::bindings {

// The values in pre-order, each as its type code, its shape and the shape's payload: nothing
// (null), 0 or 1 (boolean), the number, the index of a text, the length of a byte string (its
// bytes come next in `bytes`), or the element count of a list (its elements follow).
class PlainObjectDescription {
  public:
    void add_null(uint32_t type) { add(type, Shape::Null); }
    void add_boolean(uint32_t type, bool value) { add(type, Shape::Boolean, value ? 1 : 0); }
    void add_number(uint32_t type, double value) { add(type, Shape::Number, value); }
    // The text must outlive the description.
    void add_text(uint32_t type, std::string_view text);
    void add_bytes(uint32_t type, std::span<const uint8_t> bytes);
    // The `count` elements are the next values added.
    void add_list(uint32_t type, size_t count) {
        add(type, Shape::List, static_cast<double>(count));
    }

    const std::vector<double>& numbers() const { return numbers_; }
    std::span<const uint8_t> bytes() const { return bytes_; }
    const std::vector<std::string_view>& texts() const { return texts_; }

  private:
    // The same numbers stand in the builder's source.
    enum class Shape { Null = 0, Boolean = 1, Number = 2, Text = 3, Bytes = 4, List = 5 };

    void add(uint32_t type, Shape shape) {
        numbers_.push_back(type);
        numbers_.push_back(static_cast<double>(shape));
    }
    void add(uint32_t type, Shape shape, double payload) {
        add(type, shape);
        numbers_.push_back(payload);
    }

    std::vector<double> numbers_;
    std::vector<uint8_t> bytes_;
    std::vector<std::string_view> texts_;
};

// The first value of the description with everything nested in it, as new objects: own
// enumerable `type` then `value`, arrays for lists, a new Buffer for every byte string.
napi::JsResult<napi_value> build_plain_objects(napi_env env,
                                               const PlainObjectDescription& description);

}  // namespace meterproto::bindings
