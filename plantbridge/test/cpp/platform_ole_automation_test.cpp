// BSTR, SAFEARRAY and VARIANT of the stand-in layer: shapes the conversions rely on, and
// ownership (run under AddressSanitizer for leaks and double frees). The Windows build runs the
// same cases against the real OLE Automation, which the stand-in must match.
#include <gtest/gtest.h>

#include <string>

#include "platform/com_platform.hpp"
#include "variant_test_helpers.hpp"

namespace plantbridge::testing {
namespace {

// An object that counts its references, for the copies of VT_UNKNOWN values and elements.
class CountedObject final : public IUnknown {
  public:
    // Refuses every interface: copying a VARIANT or an array element needs only AddRef and
    // Release.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    // Does not delete at zero, because the object lives on the test's stack. The initial reference
    // stands for the test itself.
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    ULONG references = 1;
};

TEST(PlatformBstr, LengthsAndNull) {
    BSTR text = SysAllocString(ole(u"h\u00e9llo"));
    ASSERT_NE(text, nullptr);
    // Length counts UTF-16 units and byte length counts two per unit, so 5 and 10. The zero at
    // index 5 is in neither.
    EXPECT_EQ(SysStringLen(text), 5u);
    EXPECT_EQ(SysStringByteLen(text), 10u);
    EXPECT_EQ(text[5], 0);
    SysFreeString(text);

    // Embedded zero units count; the terminator follows the given length.
    BSTR embedded = SysAllocStringLen(ole(u"a\0b"), 3);
    EXPECT_EQ(SysStringLen(embedded), 3u);
    EXPECT_EQ(embedded[2], u'b');
    SysFreeString(embedded);

    BSTR zeroed = SysAllocStringLen(nullptr, 4);
    EXPECT_EQ(SysStringLen(zeroed), 4u);
    EXPECT_EQ(zeroed[0], 0);
    SysFreeString(zeroed);

    // A null BSTR counts as an empty string: its length is 0 and freeing it does nothing, so
    // callers need no check of their own.
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
}

TEST(PlatformSafeArray, VectorShapeAndBounds) {
    SAFEARRAY* array = makeI4Vector(1, {1, 2, 3});
    ASSERT_NE(array, nullptr);
    VARTYPE vt = VT_EMPTY;
    EXPECT_EQ(SafeArrayGetVartype(array, &vt), S_OK);
    EXPECT_EQ(vt, VT_I4);
    EXPECT_EQ(SafeArrayGetDim(array), 1u);
    EXPECT_EQ(SafeArrayGetElemsize(array), 4u);
    // The flag says that the element type is stored with the array, which is what
    // SafeArrayGetVartype reports.
    EXPECT_EQ(array->fFeatures & FADF_HAVEVARTYPE, FADF_HAVEVARTYPE);
    LONG lower = 0;
    LONG upper = 0;
    EXPECT_EQ(SafeArrayGetLBound(array, 1, &lower), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(array, 1, &upper), S_OK);
    // Three elements from lower bound 1 end at 1 + 3 - 1 = 3.
    EXPECT_EQ(lower, 1);
    EXPECT_EQ(upper, 3);
    // Dimensions are numbered from 1, so for a vector both 0 and 2 are out of range.
    EXPECT_EQ(SafeArrayGetLBound(array, 0, &lower), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayGetUBound(array, 2, &upper), DISP_E_BADINDEX);

    void* place = nullptr;
    // The two indices just outside the bounds 1 to 3.
    for (LONG index : {0, 4}) {
        EXPECT_EQ(SafeArrayPtrOfIndex(array, &index, &place), DISP_E_BADINDEX) << index;
    }
    LONG third = 3;
    ASSERT_EQ(SafeArrayPtrOfIndex(array, &third, &place), S_OK);
    EXPECT_EQ(*static_cast<std::int32_t*>(place), 3);
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);
}

TEST(PlatformSafeArray, EmptyArrayHasUpperBoundBelowLower) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 5, 0);
    ASSERT_NE(array, nullptr);
    LONG lower = 0;
    LONG upper = 0;
    SafeArrayGetLBound(array, 1, &lower);
    SafeArrayGetUBound(array, 1, &upper);
    EXPECT_EQ(lower, 5);
    // The same formula with no elements gives 5 + 0 - 1 = 4, so a loop from lower to upper bound
    // runs zero times, and even the lower bound is no valid index.
    EXPECT_EQ(upper, 4);
    LONG index = 5;
    void* place = nullptr;
    EXPECT_EQ(SafeArrayPtrOfIndex(array, &index, &place), DISP_E_BADINDEX);
    SafeArrayDestroy(array);
}

TEST(PlatformSafeArray, TwoDimensionsStoreBoundsReversedAndIndexInDimensionOrder) {
    // Dimension 1: 2 rows from 0; dimension 2: 3 columns from 10.
    SAFEARRAYBOUND bounds[2] = {{2, 0}, {3, 10}};
    SAFEARRAY* array = SafeArrayCreate(VT_I2, 2, bounds);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(SafeArrayGetDim(array), 2u);
    EXPECT_EQ(array->rgsabound[0].lLbound, 10);  // the rightmost dimension is stored first
    LONG lower = 0;
    LONG upper = 0;
    SafeArrayGetLBound(array, 2, &lower);
    SafeArrayGetUBound(array, 1, &upper);
    EXPECT_EQ(lower, 10);
    EXPECT_EQ(upper, 1);
    for (SHORT row = 0; row < 2; ++row) {
        for (SHORT column = 0; column < 3; ++column) {
            // Indices go in dimension order, row first, although the descriptor stores the bounds
            // the other way round.
            LONG indices[2] = {row, static_cast<LONG>(10 + column)};
            // The value encodes its position, so the raw cells below reveal the storage order.
            SHORT value = static_cast<SHORT>(row * 10 + column);
            ASSERT_EQ(SafeArrayPutElement(array, indices, &value), S_OK);
        }
    }
    // Dimension 1 varies fastest: cell = row + 2 * column.
    const auto* cells = static_cast<SHORT*>(array->pvData);
    EXPECT_EQ(cells[0], 0);
    // Cell 1 is row 1, column 0, hence 10; with columns varying fastest it would hold 1. Cell 5 is
    // row 1 + 2 * column 2, hence 12.
    EXPECT_EQ(cells[1], 10);
    EXPECT_EQ(cells[2], 1);
    EXPECT_EQ(cells[5], 12);
    // The columns run from 10 to 12, so 13 is the first one outside.
    LONG outside[2] = {0, 13};
    void* place = nullptr;
    EXPECT_EQ(SafeArrayPtrOfIndex(array, outside, &place), DISP_E_BADINDEX);
    SafeArrayDestroy(array);
}

TEST(PlatformSafeArray, LockingAndDescriptorWithoutType) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, 1);
    EXPECT_EQ(SafeArrayUnlock(array), E_UNEXPECTED);
    EXPECT_EQ(SafeArrayLock(array), S_OK);
    // A locked array is refused and stays intact, so it still has to be unlocked and destroyed
    // again.
    EXPECT_EQ(SafeArrayDestroy(array), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnlock(array), S_OK);
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);

    SAFEARRAY* bare = nullptr;
    ASSERT_EQ(SafeArrayAllocDescriptor(1, &bare), S_OK);
    // The descriptor comes without element size or bounds. Both must be set before
    // SafeArrayAllocData, which sizes the data from them: 2 elements of 4 bytes.
    bare->cbElements = 4;
    bare->rgsabound[0] = {2, 0};
    ASSERT_EQ(SafeArrayAllocData(bare), S_OK);
    VARTYPE vt = VT_EMPTY;
    // An element size of 4 does not tell the type, and none was recorded, so the query fails
    // instead of guessing.
    EXPECT_EQ(SafeArrayGetVartype(bare, &vt), E_INVALIDARG);
    EXPECT_EQ(SafeArrayGetVartype(nullptr, &vt), E_INVALIDARG);
    EXPECT_EQ(SafeArrayGetDim(nullptr), 0u);
    EXPECT_EQ(SafeArrayDestroy(bare), S_OK);

    // The creating functions report failure as a null pointer and not as an HRESULT.
    EXPECT_EQ(SafeArrayCreateVector(VT_EMPTY, 0, 1), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_I4, 0, nullptr), nullptr);
}

TEST(PlatformVariant, CopyOfStringIsDeepAndClearFreesIt) {
    VARIANT source;
    setBstr(source, u"pump");
    ScopedVariant copy;
    ASSERT_EQ(VariantCopy(&copy.v, &source), S_OK);
    EXPECT_EQ(copy.v.vt, VT_BSTR);
    EXPECT_NE(copy.v.bstrVal, source.bstrVal);
    EXPECT_EQ(u16(copy.v.bstrVal), u"pump");
    EXPECT_EQ(VariantClear(&source), S_OK);
    EXPECT_EQ(source.vt, VT_EMPTY);
    EXPECT_EQ(u16(copy.v.bstrVal), u"pump");  // survives the source

    VARIANT nullText;
    VariantInit(&nullText);
    nullText.vt = VT_BSTR;
    ASSERT_EQ(VariantCopy(&copy.v, &nullText), S_OK);  // clears the old copy first
    EXPECT_EQ(copy.v.vt, VT_BSTR);
    // Checked by length, since a null and an empty BSTR both count as length 0.
    EXPECT_EQ(SysStringLen(copy.v.bstrVal), 0u);
}

TEST(PlatformVariant, CopyOfArrayIsDeepDownToNestedStrings) {
    // A VARIANT array holding a string and an array of strings.
    SAFEARRAY* outer = SafeArrayCreateVector(VT_VARIANT, 0, 2);
    VARIANT element;
    setBstr(element, u"first");
    LONG index = 0;
    SafeArrayPutElement(outer, &index, &element);
    // SafeArrayPutElement stored its own copy, so the local string still belongs to the test and
    // is cleared. The nested array below is handled the same way.
    VariantClear(&element);
    element.vt = VT_ARRAY | VT_BSTR;
    element.parray = makeBstrVector({u"a", u"b"});
    index = 1;
    SafeArrayPutElement(outer, &index, &element);
    VariantClear(&element);

    ScopedVariant source;
    source.v.vt = VT_ARRAY | VT_VARIANT;
    // From here on `source` owns the array, so `outer` must not be destroyed separately.
    source.v.parray = outer;
    ScopedVariant copy;
    ASSERT_EQ(VariantCopy(&copy.v, &source.v), S_OK);
    ASSERT_NE(copy.v.parray, outer);
    VARTYPE vt = VT_EMPTY;
    SafeArrayGetVartype(copy.v.parray, &vt);
    EXPECT_EQ(vt, VT_VARIANT);

    VARIANT* copied = nullptr;
    index = 1;
    // SafeArrayPtrOfIndex returns the address inside the array, which keeps ownership; the element
    // must not be cleared through it.
    ASSERT_EQ(SafeArrayPtrOfIndex(copy.v.parray, &index, reinterpret_cast<void**>(&copied)), S_OK);
    VARIANT* original = nullptr;
    SafeArrayPtrOfIndex(outer, &index, reinterpret_cast<void**>(&original));
    EXPECT_EQ(copied->vt, VT_ARRAY | VT_BSTR);
    EXPECT_NE(copied->parray, original->parray);
    BSTR copiedText = nullptr;
    LONG inner = 1;
    // Unlike the pointer above, SafeArrayGetElement returns a fresh copy of the string, which the
    // caller frees.
    ASSERT_EQ(SafeArrayGetElement(copied->parray, &inner, &copiedText), S_OK);
    EXPECT_EQ(u16(copiedText), u"b");
    SysFreeString(copiedText);
    // Both trees are freed by their ScopedVariants; AddressSanitizer reports any overlap.
}

TEST(PlatformVariant, InterfacesAreReferencedNotCopied) {
    CountedObject object;
    ScopedVariant source;
    source.v.vt = VT_UNKNOWN;
    source.v.punkVal = &object;
    object.AddRef();  // the reference the source holds
    {
        ScopedVariant copy;
        ASSERT_EQ(VariantCopy(&copy.v, &source.v), S_OK);
        EXPECT_EQ(copy.v.punkVal, &object);
        // One reference for the test, one for the source and one for the copy. Leaving the block
        // clears the copy and brings the count back to 2.
        EXPECT_EQ(object.references, 3u);
    }
    EXPECT_EQ(object.references, 2u);
    // Clearing also sets the type to VT_EMPTY, so the later clean-up of `source` does not release
    // the object a second time.
    VariantClear(&source.v);
    EXPECT_EQ(object.references, 1u);

    SAFEARRAY* array = SafeArrayCreateVector(VT_UNKNOWN, 0, 1);
    LONG index = 0;
    // For VT_UNKNOWN the interface pointer itself is passed, not its address. The array takes a
    // reference of its own and gives it back when destroyed.
    SafeArrayPutElement(array, &index, &object);
    EXPECT_EQ(object.references, 2u);
    SafeArrayDestroy(array);
    EXPECT_EQ(object.references, 1u);
}

TEST(PlatformVariant, ReferencesCopyThePointerAndClearLeavesTheTarget) {
    LONG target = 42;
    ScopedVariant source;
    source.v.vt = VT_BYREF | VT_I4;
    // A VT_BYREF value does not own its target. Here that is a stack variable, which clearing must
    // neither free nor change.
    source.v.plVal = &target;
    ScopedVariant copy;
    ASSERT_EQ(VariantCopy(&copy.v, &source.v), S_OK);
    EXPECT_EQ(copy.v.vt, VT_BYREF | VT_I4);
    EXPECT_EQ(copy.v.plVal, &target);
    EXPECT_EQ(VariantClear(&copy.v), S_OK);
    EXPECT_EQ(target, 42);
}

TEST(PlatformVariant, InvalidTypesAreRefused) {
    struct Case {
        const char* name;
        VARTYPE vt;
    };
    // The last three combine known types and flags that are not allowed together, so checking the
    // base type alone would let some of them through.
    const Case cases[] = {
        {"unknown base type", 0x7777},
        {"type 15", 15},
        {"vector flag", VT_VECTOR | VT_I4},
        {"array of empty", VT_ARRAY | VT_EMPTY},
        {"reference to null", VT_BYREF | VT_NULL},
    };
    for (const auto& c : cases) {
        VARIANT bad;
        VariantInit(&bad);
        bad.vt = c.vt;
        ScopedVariant copy;
        // Gives the destination a value, to show that the source is checked before the destination
        // is cleared.
        setR8(copy.v, 1.0);
        EXPECT_EQ(VariantCopy(&copy.v, &bad), DISP_E_BADVARTYPE) << c.name;
        EXPECT_EQ(copy.v.vt, VT_R8) << c.name;  // untouched when the source is refused
        // An invalid type is refused here too and stays in place. `bad` is a plain VARIANT that
        // owns nothing, so no clean-up is needed.
        EXPECT_EQ(VariantClear(&bad), DISP_E_BADVARTYPE) << c.name;
        EXPECT_EQ(bad.vt, c.vt) << c.name;
    }
#ifndef _WIN32
    // The stand-in refuses a null VARIANT; Wine's oleaut32, which the Windows build runs on
    // here, faults on it, so real OLE is not asked.
    EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
#endif
}

}  // namespace
}  // namespace plantbridge::testing
