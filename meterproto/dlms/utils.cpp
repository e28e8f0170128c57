/*
 * Computes server addresses by packing a logical address above a physical one, or above a value
 * derived from the serial number. For the latter, a formula is split into tokens and walked from
 * left to right with one running value, and the logical address is merged in afterwards. No state
 * outlives a call, and malformed formulas come back as errors.
 */
#include "dlms/utils.hpp"

#include <optional>
#include <vector>

namespace meterproto::dlms {

namespace {

// Splits at every blank and keeps empty tokens: two blanks in a row are an error, not one gap.
std::vector<std::string_view> split_at_blanks(std::string_view text) {
    // Never returned empty: an empty text gives one empty token.
    std::vector<std::string_view> tokens;
    size_t start = 0;
    while (true) {
        const size_t blank = text.find(' ', start);
        if (blank == std::string_view::npos) {
            tokens.push_back(text.substr(start));
            return tokens;
        }
        tokens.push_back(text.substr(start, blank - start));
        start = blank + 1;
    }
}

// Unsigned 32-bit decimal: an optional '+' before at least one digit, leading zeros allowed.
std::optional<uint32_t> parse_u32(std::string_view token) {
    // Only one sign is dropped: "+5" reads as 5, while "++5" fails on the second sign.
    if (!token.empty() && token[0] == '+') token.remove_prefix(1);
    if (token.empty()) return std::nullopt;
    // 64 bits wide so that a step past the 32-bit limit can be seen before it wraps: 4294967296 is
    // refused.
    uint64_t value = 0;
    for (char c : token) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > UINT32_MAX) return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

// Zero is refused because it would be a division by zero as a modulus; "+ 0" fails as a result
// too.
std::optional<uint32_t> parse_nonzero_u32(std::string_view token) {
    auto value = parse_u32(token);
    if (value && *value == 0) return std::nullopt;
    return value;
}

}  // namespace

uint32_t get_server_address(uint32_t logical, uint32_t physical) {
    // The OR is below a power of two exactly when both inputs are, so one comparison tests both.
    // Logical 1 with physical 17 gives 128 + 17 = 145; with physical 200 it gives 16384 + 200 =
    // 16584.
    const uint32_t both = logical | physical;
    if (both < 0x80) return (logical << 7) | physical;
    if (both < 0x4000) return (logical << 14) | physical;
    return 0;
}

Result<uint32_t> get_server_address_from_serial_number(uint32_t serial_number, uint32_t logical,
                                                       std::string_view formula) {
    // With the default formula, serial number 12345678 gives 5678 + 1000 = 6678; logical address 1
    // then makes it 23062.
    auto value =
        evaluate_address_formula(formula.empty() ? kDefaultAddressFormula : formula, serial_number);
    if (!value) return std::move(value).error();
    return *value | (logical << 14);
}

Result<uint32_t> evaluate_address_formula(std::string_view formula, uint32_t serial_number) {
    const auto tokens = split_at_blanks(formula);
    // Yields nullopt past the end, which compares unequal to "%", so a trailing "SN" needs no
    // bounds check of its own.
    const auto token_after = [&](size_t i) -> std::optional<std::string_view> {
        if (i + 1 < tokens.size()) return tokens[i + 1];
        return std::nullopt;
    };

    uint32_t value = 0;
    size_t i = 0;
    while (i < tokens.size()) {
        if (tokens[i] == "+") {
            const auto operand = token_after(i);
            const auto number = operand ? parse_nonzero_u32(*operand) : std::nullopt;
            if (!number) return ErrorReport("After '+' symbol, this expect a number");
            value += *number;
            i += 2;
        } else if (tokens[i] == "SN" && token_after(i) == "%") {
            const auto operand = token_after(i + 1);
            if (!operand) return ErrorReport("Invalid formula given");
            if (const auto modulus = parse_nonzero_u32(*operand)) {
                // Assigns rather than adds, so earlier sums are dropped: "+ 5 SN % 100" with
                // serial number 1234 gives 34.
                value = serial_number % *modulus;
                i += 3;
            } else {
                // Not a usable modulus: the walk goes on at that token.
                i += 2;
            }
        } else {
            // Anything else, "SN" followed by something other than "%" included.
            return ErrorReport("Invalid formula given");
        }
    }
    return value;
}

}  // namespace meterproto::dlms
