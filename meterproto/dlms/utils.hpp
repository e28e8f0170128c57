// HDLC server addresses of a meter: from its logical and physical device addresses, or from its
// serial number through a small formula.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/error_report.hpp"

namespace meterproto::dlms {

// The formula used when the caller gives an empty one.
inline constexpr std::string_view kDefaultAddressFormula = "SN % 10000 + 1000";

// (logical << 7) | physical when both fit 7 bits, (logical << 14) | physical when both fit 14
// bits, otherwise 0.
uint32_t get_server_address(uint32_t logical, uint32_t physical);

// The formula's value OR (logical << 14), in 32 bits. The formula value is not masked: bits
// above bit 13 mix with the logical address, as meters that use this scheme expect.
Result<uint32_t> get_server_address_from_serial_number(uint32_t serial_number, uint32_t logical,
                                                       std::string_view formula);

// Evaluates a formula of blank-separated tokens over the serial number: "SN % <n>" sets the value
// to the serial number modulo n, "+ <n>" adds n (modulo 2^32). Fails with "After '+' symbol,
// this expect a number" or "Invalid formula given".
Result<uint32_t> evaluate_address_formula(std::string_view formula, uint32_t serial_number);

}  // namespace meterproto::dlms
