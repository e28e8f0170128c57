// A record that holds exactly one of the kinds of a variant, with the few questions callers ask of
// it: which kind it holds, that kind's payload, equality.
#pragma once

#include <type_traits>
#include <utility>
#include <variant>

namespace meterproto {

template <typename Variant>
struct VariantRecord {
    Variant v;

    VariantRecord() = default;
    template <typename K>
    requires std::is_constructible_v<Variant, K&&> VariantRecord(K&& k) : v(std::forward<K>(k)) {}

    template <typename K>
    bool is() const {
        return std::holds_alternative<K>(v);
    }
    template <typename K>
    const K* get_if() const {
        return std::get_if<K>(&v);
    }

    bool operator==(const VariantRecord&) const = default;
};

}  // namespace meterproto
