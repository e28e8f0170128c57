// Growable byte buffer: encoders append to the back, decoders consume from the front.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace meterproto {

using Bytes = std::vector<uint8_t>;

class ByteBuffer {
public:
    ByteBuffer() = default;
    explicit ByteBuffer(std::span<const uint8_t> bytes) : data_(bytes.begin(), bytes.end()) {}

    size_t size() const { return data_.size() - head_; }
    bool empty() const { return size() == 0; }
    // The unread bytes; valid until the next change of the buffer.
    std::span<const uint8_t> view() const { return {data_.data() + head_, size()}; }
    const uint8_t& operator[](size_t index) const { return data_[head_ + index]; }

    void reserve(size_t additional) { data_.reserve(data_.size() + additional); }
    void push_back(uint8_t byte) { data_.push_back(byte); }
    void append(std::span<const uint8_t> bytes) {
        data_.insert(data_.end(), bytes.begin(), bytes.end());
    }
    // For writers that fill the back through a pointer: grows the buffer by `n` zeroed bytes and
    // returns them. What a writer leaves unfilled it gives back with drop_back.
    std::span<uint8_t> grow_back(size_t n) {
        const size_t old = data_.size();
        data_.resize(old + n);
        return {data_.data() + old, n};
    }
    // Drops the last n bytes (n <= size()).
    void drop_back(size_t n) { data_.resize(data_.size() - n); }
    void append_u16_be(uint16_t v) {
        push_back(static_cast<uint8_t>(v >> 8));
        push_back(static_cast<uint8_t>(v));
    }
    void append_u32_be(uint32_t v) {
        append_u16_be(static_cast<uint16_t>(v >> 16));
        append_u16_be(static_cast<uint16_t>(v));
    }
    void append_u64_be(uint64_t v) {
        append_u32_be(static_cast<uint32_t>(v >> 32));
        append_u32_be(static_cast<uint32_t>(v));
    }

    // Drops the first n bytes (n <= size()).
    void advance(size_t n) {
        head_ += n;
        if (head_ == data_.size()) {
            data_.clear();
            head_ = 0;
        } else if (head_ > 4096 && head_ > data_.size() / 2) {
            data_.erase(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(head_));
            head_ = 0;
        }
    }
    // Takes the first n bytes (n <= size()) off the front.
    Bytes split_to(size_t n) {
        Bytes front(data_.begin() + static_cast<std::ptrdiff_t>(head_),
                    data_.begin() + static_cast<std::ptrdiff_t>(head_ + n));
        advance(n);
        return front;
    }
    // Takes everything, leaving the buffer empty.
    Bytes take() {
        Bytes all = head_ == 0 ? std::move(data_) : Bytes(view().begin(), view().end());
        clear();
        return all;
    }
    void clear() {
        data_.clear();
        head_ = 0;
    }

private:
    Bytes data_;
    size_t head_ = 0;
};

}  // namespace meterproto
