// The plain objects {type, value} of a decoded value, made by a small JavaScript function from a
// flat description that native code writes. Making every object, array and Buffer through its
// own Node-API call costs several times what the engine needs to make them itself, and a decoded
// load profile holds thousands of them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "bindings/napi/framework.hpp"

namespace meterproto::bindings {

// Values appended to the back: a vector without zeroing and with one check per append of
// several, which the hot loops of the describers inline.
template <typename T>
class AppendBuffer {
  public:
    // `count` new elements at the back, to be written.
    T* extend(size_t count) {
        if (capacity_ - size_ < count) [[unlikely]] {
            grow(count);
        }
        T* slots = data_.get() + size_;
        size_ += count;
        return slots;
    }
    void reserve(size_t capacity) {
        if (capacity > capacity_) resize_storage(capacity);
    }
    std::span<const T> view() const { return {data_.get(), size_}; }
    size_t size() const { return size_; }

  private:
    void grow(size_t count) { resize_storage(std::max(2 * capacity_, size_ + count + 16)); }
    void resize_storage(size_t capacity) {
        std::unique_ptr<T[]> storage(new T[capacity]);
        if (size_ != 0) std::memcpy(storage.get(), data_.get(), size_ * sizeof(T));
        data_ = std::move(storage);
        capacity_ = capacity;
    }

    std::unique_ptr<T[]> data_;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// The values in pre-order, as 32-bit words: each value's type code, then by the kind that the
// code names nothing (None), 0 or 1 (Boolean), the number, the index of a text, the length of a
// byte string (its bytes come next in `bytes`), or the element count of a list (its elements
// follow). A number that is no 32-bit integer (a fraction, -0, beyond the range) goes into
// `doubles` instead, its code marked with kDoubleCode. Integers stay integers up to the objects,
// where the engine keeps them unboxed; the code alone tells the builder what follows it.
class PlainObjectDescription {
  public:
    static constexpr uint32_t kDoubleCode = 0x100;

    void add_null(uint32_t type) { *words_.extend(1) = static_cast<int32_t>(type); }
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
        *words_.extend(1) = static_cast<int32_t>(type | kDoubleCode);
        *doubles_.extend(1) = value;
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
        if (!bytes.empty()) std::memcpy(bytes_.extend(bytes.size()), bytes.data(), bytes.size());
    }
    // The `count` elements are the next values added.
    void add_list(uint32_t type, size_t count) { add(type, static_cast<int32_t>(count)); }

    // Room for what about `input_size` bytes of A-XDR describe, so that the vectors seldom grow.
    void reserve_for(size_t input_size) {
        words_.reserve(input_size / 2 + 2);
        bytes_.reserve(input_size);
    }

    std::span<const int32_t> words() const { return words_.view(); }
    std::span<const double> doubles() const { return doubles_.view(); }
    std::span<const uint8_t> bytes() const { return bytes_.view(); }
    const std::vector<std::string_view>& texts() const { return texts_; }

  private:
    void add(uint32_t type, int32_t payload) {
        int32_t* slots = words_.extend(2);
        slots[0] = static_cast<int32_t>(type);
        slots[1] = payload;
    }

    AppendBuffer<int32_t> words_;
    AppendBuffer<double> doubles_;
    AppendBuffer<uint8_t> bytes_;
    std::vector<std::string_view> texts_;
};

// The first value of the description with everything nested in it, as new objects: own
// enumerable `type` then `value`, arrays for lists, a new Buffer for every byte string.
napi::JsResult<napi_value> build_plain_objects(napi_env env,
                                               const PlainObjectDescription& description);

}  // namespace meterproto::bindings
