// BSTR: a 32-bit byte length, the UTF-16 text, a zero unit; the pointer addresses the text.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/ole_automation.hpp"

namespace {

constexpr std::size_t kPrefixBytes = sizeof(std::uint32_t);

// The inverse of the offset added in SysAllocStringLen; valid for non-null pointers from there
// alone.
std::byte* blockOf(BSTR text) {
    return reinterpret_cast<std::byte*>(text) - kPrefixBytes;
}

std::uint32_t storedByteLength(BSTR text) {
    std::uint32_t bytes = 0;
    std::memcpy(&bytes, blockOf(text), sizeof bytes);
    return bytes;
}

}  // namespace

BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
    // Keeps prefix, text and terminator within 32 bits. With two-byte units the largest length
    // accepted is 2147483644.
    if (ui > (UINT_MAX - kPrefixBytes - sizeof(OLECHAR)) / sizeof(OLECHAR)) return nullptr;
    const std::uint32_t bytes = ui * sizeof(OLECHAR);
    auto* block = static_cast<std::byte*>(std::malloc(kPrefixBytes + bytes + sizeof(OLECHAR)));
    if (block == nullptr) return nullptr;
    // The stored length leaves out the terminator: 3 units store 6 bytes in a block of 12.
    std::memcpy(block, &bytes, sizeof bytes);
    auto* text = reinterpret_cast<BSTR>(block + kPrefixBytes);
    // Copies by length, so zero units inside the text survive; a null source gives zeroed text.
    if (strIn != nullptr) {
        std::memcpy(text, strIn, bytes);
    } else {
        std::memset(text, 0, bytes);
    }
    text[ui] = 0;
    return text;
}

BSTR SysAllocString(const OLECHAR* psz) {
    if (psz == nullptr) return nullptr;
    UINT length = 0;
    while (psz[length] != 0) ++length;
    return SysAllocStringLen(psz, length);
}

void SysFreeString(BSTR bstrString) {
    // The heap knows the block's start, not the text pointer.
    if (bstrString != nullptr) std::free(blockOf(bstrString));
}

UINT SysStringByteLen(BSTR bstr) {
    return bstr == nullptr ? 0 : storedByteLength(bstr);
}

// Null counts as an empty text.
UINT SysStringLen(BSTR pbstr) {
    return pbstr == nullptr ? 0 : storedByteLength(pbstr) / sizeof(OLECHAR);
}
