// A set of addresses in one flat table (open addressing, linear probing): no allocation per
// entry, one probe sequence per lookup. Not synchronised.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace meterproto::napi {

class PointerSet {
  public:
    void insert(const void* pointer) {
        if (2 * (count_ + 1) > slots_.size()) {
            rehash(slots_.empty() ? kSmallestSize : 2 * slots_.size());
        }
        size_t i = home_of(pointer);
        while (slots_[i] != nullptr) {
            if (slots_[i] == pointer) return;
            i = next(i);
        }
        slots_[i] = pointer;
        ++count_;
    }

    bool contains(const void* pointer) const {
        if (slots_.empty() || pointer == nullptr) return false;
        for (size_t i = home_of(pointer); slots_[i] != nullptr; i = next(i)) {
            if (slots_[i] == pointer) return true;
        }
        return false;
    }

    void erase(const void* pointer) {
        if (slots_.empty() || pointer == nullptr) return;
        size_t hole = home_of(pointer);
        while (slots_[hole] != pointer) {
            if (slots_[hole] == nullptr) return;
            hole = next(hole);
        }
        // Moves back every later entry of the run whose home lies outside (hole, entry], so
        // that no lookup meets an empty slot before its entry.
        for (size_t i = next(hole); slots_[i] != nullptr; i = next(i)) {
            const size_t home = home_of(slots_[i]);
            const bool stays = hole < i ? (hole < home && home <= i) : (hole < home || home <= i);
            if (!stays) {
                slots_[hole] = slots_[i];
                hole = i;
            }
        }
        slots_[hole] = nullptr;
        --count_;
        // A burst of entries leaves no large table behind once they are gone.
        if (slots_.size() > kSmallestSize && 8 * count_ < slots_.size()) {
            rehash(slots_.size() / 2);
        }
    }

  private:
    size_t home_of(const void* pointer) const {
        // Fibonacci hashing: heap addresses differ mostly in their middle bits.
        const uint64_t mixed =
            static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer)) * 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(mixed >> shift_);
    }
    size_t next(size_t i) const { return (i + 1) & (slots_.size() - 1); }

    static constexpr size_t kSmallestSize = 1024;

    void rehash(size_t size) {
        std::vector<const void*> old = std::move(slots_);
        slots_.assign(size, nullptr);
        shift_ = 64 - static_cast<unsigned>(std::countr_zero(size));
        count_ = 0;
        for (const void* pointer : old) {
            if (pointer != nullptr) insert(pointer);
        }
    }

    std::vector<const void*> slots_;
    size_t count_ = 0;
    unsigned shift_ = 64;
};

}  // namespace meterproto::napi
