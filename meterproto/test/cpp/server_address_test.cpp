// Server addresses from logical and physical addresses, and from a serial number by formula.
#include <gtest/gtest.h>

#include <string>

#include "dlms/utils.hpp"

namespace meterproto::dlms {
namespace {

TEST(ServerAddress, FromLogicalAndPhysical) {
    const struct {
        uint32_t logical, physical, expected;
    } cases[] = {
        {1, 17, 145},         // both fit 7 bits: one-byte halves
        {1, 200, 16584},      // 14 bits
        {127, 127, 16383},    // largest 7-bit pair
        {128, 0, 128 << 14},  // logical alone beyond 7 bits
        {0x3FFF, 0x3FFF, 0x0FFFFFFF},
        {0, 0, 0},
        {0x4000, 0, 0},  // beyond 14 bits: no address
        {0, 0x4000, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(get_server_address(c.logical, c.physical), c.expected)
            << c.logical << ", " << c.physical;
    }
}

TEST(ServerAddress, FromSerialNumber) {
    const struct {
        uint32_t serial, logical;
        const char* formula;
        uint32_t expected;
    } cases[] = {
        {12345678, 1, "", 23062},  // 6678 from the default formula, OR 16384
        {12345678, 0, "SN % 10000 + 1000", 6678},
        {9999, 0, "", 10999},
        {0, 0, "", 1000},
        // The formula value is not masked: its bit 14 mixes with the logical address.
        {0, 1, "+ 16384", 16384},
        {0, 2, "+ 16384", 49152},
        // Bits shifted past bit 31 are lost.
        {0, 0x40000, "+ 1", 1},
    };
    for (const auto& c : cases) {
        auto address = get_server_address_from_serial_number(c.serial, c.logical, c.formula);
        ASSERT_TRUE(address) << c.formula << ": " << address.error().message();
        EXPECT_EQ(*address, c.expected) << c.formula;
    }
    auto failed = get_server_address_from_serial_number(1, 1, "SN");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "Invalid formula given");
}

TEST(AddressFormula, Values) {
    const struct {
        const char* formula;
        uint32_t serial;
        uint32_t expected;
    } cases[] = {
        {"SN % 100", 12345, 45},
        {"+ 5 + 7", 0, 12},
        {"SN % 10 + 5", 123, 8},
        {"+ 4294967295 + 1", 0, 0},  // the sum wraps
        {"SN % + 5", 77, 5},         // an unusable modulus skips the modulo
        {"+ 3 SN % 10", 1234, 4},    // the modulo replaces what came before
        {"+ +7", 0, 7},
        {"+ 0007", 0, 7},
        {"SN % 4294967295", 4294967294u, 4294967294u},
        {"SN % 1", 99, 0},
    };
    for (const auto& c : cases) {
        auto value = evaluate_address_formula(c.formula, c.serial);
        ASSERT_TRUE(value) << '"' << c.formula << "\": " << value.error().message();
        EXPECT_EQ(*value, c.expected) << c.formula;
    }
}

TEST(AddressFormula, Failures) {
    const char* after_plus = "After '+' symbol, this expect a number";
    const char* invalid = "Invalid formula given";
    const struct {
        const char* formula;
        const char* message;
    } cases[] = {
        {"SN % 10000 +", after_plus},
        {"+ 0", after_plus},
        {"+ -5", after_plus},
        {"+ x", after_plus},
        {"+ +", after_plus},
        {"+ -", after_plus},
        {"+ 4294967296", after_plus},
        {"+  5", after_plus},  // the token after '+' is empty
        {"SN", invalid},
        {"SN %", invalid},
        {"SN + 5", invalid},
        {"SN  % 10", invalid},
        {" SN % 10", invalid},
        {"SN % 10 ", invalid},  // trailing blank: an empty last token
        {"1000", invalid},
        {"SN % 0 + 5", invalid},
        {"SN % x + 5", invalid},  // the walk goes on at "x"
        {"X", invalid},
        {"sn % 10", invalid},
        {"%", invalid},
        {"SN 5", invalid},  // SN takes only "%"
        {"", invalid},
    };
    for (const auto& c : cases) {
        auto value = evaluate_address_formula(c.formula, 12345);
        ASSERT_FALSE(value) << '"' << c.formula << '"';
        EXPECT_EQ(value.error().message(), c.message) << '"' << c.formula << '"';
    }
}

}  // namespace
}  // namespace meterproto::dlms
