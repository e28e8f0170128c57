// VARIANT, SAFEARRAY, text and time conversion as JavaScript will see it.
#include "node_module/core/variant_conversion.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "variant_test_helpers.hpp"

namespace plantbridge::testing {
namespace {

// Text form for comparisons, so that a failed check prints the values. Strings get quotes, which
// keeps the text "true" apart from the boolean true, and zero bytes inside them survive because
// the length is kept. NaN would equal NaN here, unlike with ==.
std::string describe(const JsScalar& scalar) {
    struct Describer {
        std::string operator()(const JsUndefined&) const { return "undefined"; }
        std::string operator()(double number) const {
            // The longest "%.17g" result is 24 characters, a sign, 17 digits, a point and an
            // exponent such as e-308, so 64 leaves room. Seventeen digits are enough to tell any
            // two different doubles apart, and -0 prints with its sign.
            char text[64];
            std::snprintf(text, sizeof text, "%.17g", number);
            return text;
        }
        std::string operator()(bool flag) const { return flag ? "true" : "false"; }
        std::string operator()(const std::string& text) const { return '"' + text + '"'; }
    };
    return std::visit(Describer{}, scalar);
}

TEST(VariantTime, FileTimeToUnixMilliseconds) {
    struct Case {
        const char* name;
        std::int64_t ticks;
        double expected;
    };
    // Ticks are 100 ns each. The 2019 row is 132000000000000000 / 10000000 = 13200000000 s, less
    // 11644473600 s gives 1555526400 s, times 1000. In the fraction row the count exceeds 2^53, so
    // as a double its last digits 12345 become 12352. The division then lands on a multiple of
    // 2^-19 s, and 648 of those are 1.2359619140625 ms.
    const Case cases[] = {
        {"Unix epoch", 116444736000000000, 0.0},
        {"FILETIME epoch", 0, -11644473600000.0},
        {"2019-04-17", 132000000000000000, 1555526400000.0},
        // 1.2345 ms, as the prescribed order of operations rounds it at this magnitude.
        {"fraction of a millisecond", 116444736000012345, 1.2359619140625},
        {"negative count", -10000000, -11644473601000.0},
    };
    for (const auto& c : cases) {
        // Exact equality on purpose: the same formula with its steps in another order can differ
        // in the last bits, and a tolerance would hide that.
        EXPECT_EQ(fileTimeToUnixMs(fileTimeOf(c.ticks)), c.expected) << c.name;
    }
    // The high half carries the sign: all bits set is -1 tick.
    EXPECT_EQ(fileTimeToUnixMs(FILETIME{0xFFFFFFFFu, 0xFFFFFFFFu}),
              (-1.0 / 10000000.0 - 11644473600.0) * 1000.0);
}

TEST(VariantTime, OleDateToUnixMillisecondsKeepsTheSign) {
    struct Case {
        const char* name;
        double date;
        double expected;
    };
    // An OLE date counts days, and 25569 is the day number of 1970-01-01. For 44927.25 the
    // difference is 19358.25 days, times 86400000 ms gives 1672552800000. The last two rows lie
    // 1.5 ms to either side of 1970 and must both lose the half towards zero, where rounding down
    // would give -2 for the second.
    const Case cases[] = {
        {"1970-01-01", 25569.0, 0.0},
        {"1970-01-02 12:00", 25570.5, 129600000.0},
        {"2023-01-01 06:00", 44927.25, 1672552800000.0},
        {"1969-12-31, a day before 1970", 25568.0, -86400000.0},
        {"1969-12-31 12:00", 25568.5, -43200000.0},
        {"OLE epoch 1899-12-30", 0.0, -2209161600000.0},
        {"truncated toward zero after 1970", 25569.0 + 1.5 / 86400000.0, 1.0},
        {"truncated toward zero before 1970", 25569.0 - 1.5 / 86400000.0, -1.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(oleDateToUnixMs(c.date), c.expected) << c.name;
    }
    // Just before 1970 the whole milliseconds are 0, and not -0.
    EXPECT_FALSE(std::signbit(oleDateToUnixMs(25569.0 - 0.1 / 86400000.0)));
    // Far outside the OLE range: no undefined conversion, the value stays a number.
    EXPECT_EQ(oleDateToUnixMs(1e300), std::trunc((1e300 - 25569.0) * 86400000.0));
}

struct ScalarCase {
    // Becomes part of the generated test's name, so it must be unique in the list and use only
    // letters, digits and underscores.
    const char* name;
    VARTYPE vt;
    const char* hex;  // the bytes at the value's place, little-endian
    JsScalar expected;
};

class VariantScalar : public ::testing::TestWithParam<ScalarCase> {};

// Each case goes through both entries, the bare value place and a whole VARIANT, which have to
// agree.
TEST_P(VariantScalar, ConvertsTheValueAtItsPlace) {
    const ScalarCase& c = GetParam();
    auto bytes = hexBytes(c.hex);
    // The shorter byte lists are filled up with zeros, so "80" becomes 80 followed by fifteen zero
    // bytes. The copy into the VARIANT below reads 16 bytes and depends on this length.
    bytes.resize(16, 0);
    const JsScalar actual = readVariantScalar(c.vt, bytes.data());
    EXPECT_EQ(describe(actual), describe(c.expected));
    EXPECT_EQ(actual.index(), c.expected.index());

    // The same bytes in the value field of a VARIANT.
    VARIANT v;
    VariantInit(&v);
    v.vt = c.vt;
    // The members of the value union share one address, so copying to llVal serves every type. No
    // case places a live pointer in the bytes, the BSTR and interface ones being null, which is
    // why v needs no VariantClear.
    std::memcpy(&v.llVal, bytes.data(), 16);
    const JsVariantValue whole = readVariant(v);
    ASSERT_TRUE(std::holds_alternative<JsScalar>(whole));
    EXPECT_EQ(describe(std::get<JsScalar>(whole)), describe(c.expected));
}

// Values sit at the edges of each type. 2^53 + 1 lies halfway between two doubles and goes to the
// even one, 9007199254740992. R4 expects -0.1f widened, which is not the double -0.1.
// BOOL_high_byte is 0x0100 and fails if only the low byte is tested. Several types that convert to
// undefined carry nonzero bytes, to show that their content does not matter.
INSTANTIATE_TEST_SUITE_P(
    EveryType, VariantScalar,
    ::testing::Values(
        ScalarCase{"I1_min", VT_I1, "80", -128.0}, ScalarCase{"I1_minus1", VT_I1, "FF", -1.0},
        ScalarCase{"UI1_max", VT_UI1, "FF", 255.0}, ScalarCase{"I2_min", VT_I2, "00 80", -32768.0},
        ScalarCase{"UI2_max", VT_UI2, "FF FF", 65535.0},
        ScalarCase{"I4_min", VT_I4, "00 00 00 80", -2147483648.0},
        ScalarCase{"INT_minus2", VT_INT, "FE FF FF FF", -2.0},
        ScalarCase{"UI4_max", VT_UI4, "FF FF FF FF", 4294967295.0},
        ScalarCase{"UINT_max", VT_UINT, "FF FF FF FF", 4294967295.0},
        ScalarCase{"I8_minus1", VT_I8, "FF FF FF FF FF FF FF FF", -1.0},
        ScalarCase{"I8_2pow53plus1_rounds", VT_I8, "01 00 00 00 00 00 20 00", 9007199254740992.0},
        ScalarCase{"UI8_max_rounds_to_2pow64", VT_UI8, "FF FF FF FF FF FF FF FF",
                   18446744073709551616.0},
        ScalarCase{"R4_widened", VT_R4, "CD CC CC BD", static_cast<double>(-0.1f)},
        ScalarCase{"R8", VT_R8, "00 00 00 00 00 00 0C 40", 3.5},
        ScalarCase{"DATE_1970", VT_DATE, "00 00 00 00 40 F8 D8 40", 0.0},
        ScalarCase{"DATE_2023", VT_DATE, "00 00 00 00 E8 EF E5 40", 1672552800000.0},
        ScalarCase{"DATE_1969", VT_DATE, "00 00 00 00 00 F8 D8 40", -86400000.0},
        ScalarCase{"BOOL_minus1", VT_BOOL, "FF FF", true},
        ScalarCase{"BOOL_1", VT_BOOL, "01 00", true},
        ScalarCase{"BOOL_high_byte", VT_BOOL, "00 01", true},
        ScalarCase{"BOOL_0", VT_BOOL, "00 00", false},
        ScalarCase{"BSTR_null", VT_BSTR, "00 00 00 00 00 00 00 00", std::string{}},
        ScalarCase{"EMPTY", VT_EMPTY, "01", JsUndefined{}},
        ScalarCase{"NULL", VT_NULL, "01", JsUndefined{}},
        ScalarCase{"CY", VT_CY, "10 27 00 00 00 00 00 00", JsUndefined{}},
        ScalarCase{"DECIMAL", VT_DECIMAL, "00 00 00 00 01", JsUndefined{}},
        ScalarCase{"ERROR", VT_ERROR, "05 40 00 80", JsUndefined{}},
        ScalarCase{"VARIANT", VT_VARIANT, "00", JsUndefined{}},
        ScalarCase{"DISPATCH", VT_DISPATCH, "00", JsUndefined{}},
        ScalarCase{"UNKNOWN", VT_UNKNOWN, "00", JsUndefined{}},
        ScalarCase{"FILETIME", VT_FILETIME, "00 80 3E D5 DE B1 9D 01", JsUndefined{}},
        ScalarCase{"BYREF_I4", VT_BYREF | VT_I4, "00 00 00 00 00 00 00 00", JsUndefined{}},
        ScalarCase{"BYREF_BSTR", VT_BYREF | VT_BSTR, "00 00 00 00 00 00 00 00", JsUndefined{}}),
    [](const ::testing::TestParamInfo<ScalarCase>& info) { return std::string(info.param.name); });

TEST(VariantText, BstrBecomesUtf8WithEveryUnit) {
    struct Case {
        const char* name;
        std::u16string text;
        std::string expected;
    };
    // Texts with zeros pass an explicit length, since the plain constructors stop at the first
    // zero. The astral character is the surrogate pair D83D DCA7 in UTF-16 and must become one
    // four-byte sequence, not two of three bytes. A surrogate without its partner becomes U+FFFD,
    // the bytes EF BF BD.
    const Case cases[] = {
        {"empty", u"", ""},
        {"ascii", u"Line 3 running", "Line 3 running"},
        {"non-ASCII", u"Durchfluss m\u00b3/h \u20ac", "Durchfluss m\xC2\xB3/h \xE2\x82\xAC"},
        {"astral", u"\U0001F4A7", "\xF0\x9F\x92\xA7"},
        {"embedded zero", std::u16string(u"ab\0cd", 5), std::string("ab\0cd", 5)},
        {"zero at the end", std::u16string(u"ab\0", 3), std::string("ab\0", 3)},
        {"lone surrogate", std::u16string(1, char16_t(0xD834)), "\xEF\xBF\xBD"},
    };
    // The results must not depend on the code page. Under Latin-1, a conversion that went through
    // the ANSI code page would lose the euro sign, which Latin-1 does not contain.
    for (UINT ansi : kAnsiCodePages) {
        AnsiCodePageScope scope(ansi);
        for (const auto& c : cases) {
            BSTR text = SysAllocStringLen(ole(c.text.data()), static_cast<UINT>(c.text.size()));
            EXPECT_EQ(bstrToUtf8(text), c.expected) << c.name << ", ANSI code page " << ansi;
            // The value place of a VT_BSTR holds the pointer, so the address of the variable is
            // passed and not the text itself. The test still owns the BSTR and frees it below.
            const JsScalar scalar = readVariantScalar(VT_BSTR, &text);
            EXPECT_EQ(describe(scalar), describe(c.expected)) << c.name;
            SysFreeString(text);
        }
        EXPECT_EQ(bstrToUtf8(nullptr), "");
    }
}

TEST(VariantText, Utf8BecomesABstr) {
    struct Case {
        const char* name;
        std::string utf8;
        std::u16string expected;
    };
    const Case cases[] = {
        {"empty gives a BSTR of length 0", "", u""},
        {"non-ASCII", "m\xC2\xB3/h", u"m\u00b3/h"},
        {"ill-formed bytes are replaced", "a\xFF", u"a\uFFFD"},
        {"zero bytes are kept", std::string("a\0b\0", 4), std::u16string(u"a\0b\0", 4)},
    };
    for (UINT ansi : kAnsiCodePages) {
        AnsiCodePageScope scope(ansi);
        for (const auto& c : cases) {
            BSTR text = utf8ToBstr(c.utf8.data(), c.utf8.size());
            // Empty input with a valid pointer must still allocate a BSTR, while the null pointer
            // checked after the loop gives null. A length comparison could not tell them apart,
            // because SysStringLen is 0 for both.
            ASSERT_NE(text, nullptr) << c.name;
            EXPECT_EQ(u16(text, SysStringLen(text)), c.expected)
                << c.name << ", ANSI code page " << ansi;
            SysFreeString(text);
        }
        EXPECT_EQ(utf8ToBstr(nullptr, 0), nullptr);
    }
}

// Keeps "no array" apart from "array without elements": the first prints undefined, the second [].
// A plain JsScalarArray can be passed too and converts to a filled optional.
std::string describeArray(const std::optional<JsScalarArray>& elements) {
    if (!elements) return "undefined";
    std::string text = "[";
    for (std::size_t i = 0; i < elements->size(); ++i) {
        if (i > 0) text += ", ";
        text += describe((*elements)[i]);
    }
    return text + "]";
}

TEST(VariantArray, OneDimensionalArraysWhateverTheirLowerBound) {
    // With lower bound -3 the elements sit at indices -3, -2 and -1. A reader that counted from 0
    // would miss them, while the result must start at position 0 every time.
    for (LONG lower : {0, 1, -3}) {
        SAFEARRAY* array = makeI4Vector(lower, {1, 2, 3});
        EXPECT_EQ(describeArray(readSafeArray(array)), "[1, 2, 3]") << lower;
        // A lock left behind would also make SafeArrayDestroy refuse to free the array.
        EXPECT_EQ(array->cLocks, 0u) << "unlocked again";
        SafeArrayDestroy(array);
    }
    SAFEARRAY* texts = makeBstrVector({u"on", u"", u"\u00e9"});
    EXPECT_EQ(describeArray(readSafeArray(texts)), "[\"on\", \"\", \"\xC3\xA9\"]");
    SafeArrayDestroy(texts);
}

TEST(VariantArray, ShapesThatGiveUndefinedOrEmpty) {
    // Each bound is the element count followed by the lower bound, so this is two by two, starting
    // at 0.
    SAFEARRAYBOUND square[2] = {{2, 0}, {2, 0}};
    SAFEARRAY* twoDimensional = SafeArrayCreate(VT_I4, 2, square);
    EXPECT_EQ(describeArray(readSafeArray(twoDimensional)), "undefined");
    SafeArrayDestroy(twoDimensional);

    SAFEARRAY* empty = SafeArrayCreateVector(VT_I4, 1, 0);  // upper bound 0, one below the lower
    EXPECT_EQ(describeArray(readSafeArray(empty)), "[]");
    SafeArrayDestroy(empty);

    SAFEARRAY* variants = SafeArrayCreateVector(VT_VARIANT, 0, 2);
    VARIANT element;
    setR8(element, 2.5);
    LONG index = 0;
    // SafeArrayPutElement stores a copy. Element 0 therefore really holds 2.5, and it still reads
    // as undefined, just as VT_VARIANT does in the scalar cases.
    SafeArrayPutElement(variants, &index, &element);
    EXPECT_EQ(describeArray(readSafeArray(variants)), "[undefined, undefined]");
    SafeArrayDestroy(variants);

    SAFEARRAY* bare = nullptr;
    SafeArrayAllocDescriptor(1, &bare);
    // The element size and the bounds must be set before SafeArrayAllocData, which computes the
    // size of the block from them, here 1 * 4 bytes.
    bare->cbElements = 4;
    bare->rgsabound[0] = {1, 0};
    SafeArrayAllocData(bare);
    EXPECT_EQ(describeArray(readSafeArray(bare)), "undefined");  // no element type
    SafeArrayDestroy(bare);

    EXPECT_EQ(describeArray(readSafeArray(nullptr)), "undefined");

    SAFEARRAY* unreachable = nullptr;  // bounds say 2 elements, but there is no data
    SafeArrayAllocDescriptor(1, &unreachable);
    // The flag names the element type, so unlike the array above this one lacks only its data. The
    // read must give up without following the null data pointer and without leaving a lock.
    unreachable->fFeatures = FADF_BSTR;
    unreachable->cbElements = sizeof(BSTR);
    unreachable->rgsabound[0] = {2, 0};
    EXPECT_EQ(describeArray(readSafeArray(unreachable)), "undefined");
    EXPECT_EQ(unreachable->cLocks, 0u);
    SafeArrayDestroy(unreachable);
}

TEST(VariantArray, VariantsHoldingArrays) {
    ScopedVariant value;
    value.v.vt = VT_ARRAY | VT_I4;
    value.v.parray = makeI4Vector(1, {7, 8});
    const JsVariantValue converted = readVariant(value.v);
    ASSERT_TRUE(std::holds_alternative<JsScalarArray>(converted));
    EXPECT_EQ(describeArray(std::get<JsScalarArray>(converted)), "[7, 8]");

    // A borrowed pointer: the array still belongs to value, whose destructor destroys it. The
    // reference built on it owns nothing and must not be used to free it.
    SAFEARRAY* array = value.v.parray;
    VARIANT reference;
    VariantInit(&reference);
    reference.vt = VT_BYREF | VT_ARRAY | VT_I4;  // holds a SAFEARRAY**, not an array
    reference.pparray = &array;
    const JsVariantValue referenced = readVariant(reference);
    // Checked before std::get, which would throw on the wrong alternative. Treating the
    // SAFEARRAY** as a SAFEARRAY* would read the pointer's own bytes as an array descriptor.
    ASSERT_TRUE(std::holds_alternative<JsScalar>(referenced));
    EXPECT_EQ(describe(std::get<JsScalar>(referenced)), "undefined");

    VARIANT nullArray;
    VariantInit(&nullArray);
    nullArray.vt = VT_ARRAY | VT_R8;
    EXPECT_EQ(describe(std::get<JsScalar>(readVariant(nullArray))), "undefined");
}

}  // namespace
}  // namespace plantbridge::testing
