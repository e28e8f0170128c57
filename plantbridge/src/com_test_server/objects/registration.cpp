/*
 * Writes and removes the registry entries through which COM finds the local server. Registration
 * runs as a chain of setKey calls that stops at the first failure and returns it, leaving the keys
 * written so far in place. Removal takes the opposite approach and tries each key tree whatever
 * happened to the others. Both work under HKEY_CLASSES_ROOT, so the caller needs write access
 * there.
 */
#include "com_test_server/objects/registration.hpp"

#include <string>

namespace plantbridge::com_test_server {
namespace {

// OPC DA 2.0 server category.
constexpr wchar_t kCategoryDa20[] = L"{63D5F432-CFE4-11D1-B2C8-0060083BA1FB}";

std::wstring textOf(REFCLSID clsid) {
    LPOLESTR text = nullptr;
    if (FAILED(StringFromCLSID(clsid, &text)) || text == nullptr) return {};
    // Copied so that the string COM allocated can be freed before returning.
    std::wstring copy = text;
    CoTaskMemFree(text);
    return copy;
}

// `key` under HKEY_CLASSES_ROOT with `value` as its default value (none when null).
HRESULT setKey(const std::wstring& key, const wchar_t* value) {
    HKEY handle = nullptr;
    LONG status = RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr,
                                  REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &handle, nullptr);
    if (status == ERROR_SUCCESS && value != nullptr) {
        // REG_SZ data is sized in bytes with its terminator: "ab" takes (2 + 1) * 2 = 6.
        const auto bytes = static_cast<DWORD>((std::wstring(value).size() + 1) * sizeof(wchar_t));
        status =
            RegSetValueExW(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), bytes);
    }
    // Reached after a failed value write too, so the handle does not leak.
    if (handle != nullptr) RegCloseKey(handle);
    return HRESULT_FROM_WIN32(status);
}

HRESULT deleteTree(const std::wstring& key) {
    const LONG status = RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
    // A key that is already gone counts as deleted, so unregistering twice succeeds.
    return status == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(status);
}

HRESULT registerClass(REFCLSID clsid, const wchar_t* progId, const wchar_t* description,
                      const wchar_t* executable) {
    const std::wstring clsidKey = L"CLSID\\" + textOf(clsid);
    // The quotes keep a path with spaces together as one program name in the command line.
    const std::wstring quoted = L"\"" + std::wstring(executable) + L"\"";
    HRESULT hr = setKey(clsidKey, description);
    if (SUCCEEDED(hr)) hr = setKey(clsidKey + L"\\LocalServer32", quoted.c_str());
    if (SUCCEEDED(hr)) hr = setKey(clsidKey + L"\\ProgID", progId);
    if (SUCCEEDED(hr)) hr = setKey(progId, description);
    if (SUCCEEDED(hr)) hr = setKey(std::wstring(progId) + L"\\CLSID", textOf(clsid).c_str());
    return hr;
}

}  // namespace

HRESULT registerLocalServer(const wchar_t* executable) {
    HRESULT hr = registerClass(kServerClsid, kServerProgId, kServerDescription, executable);
    if (SUCCEEDED(hr)) {
        // Null means no default value: the key's presence alone marks the category.
        // RegCreateKeyExW also creates the missing "Implemented Categories" level.
        hr = setKey(
            L"CLSID\\" + textOf(kServerClsid) + L"\\Implemented Categories\\" + kCategoryDa20,
            nullptr);
    }
    if (SUCCEEDED(hr)) {
        hr = registerClass(kTestControlClsid, kTestControlProgId,
                           L"Plantbridge simulated OPC DA server, test control", executable);
    }
    return hr;
}

HRESULT unregisterLocalServer() {
    HRESULT hr = S_OK;
    for (const auto& key :
         {L"CLSID\\" + textOf(kServerClsid), std::wstring(kServerProgId),
          L"CLSID\\" + textOf(kTestControlClsid), std::wstring(kTestControlProgId)}) {
        // A failure does not end the loop; if several deletions fail, the last one's code is
        // returned. The category key goes with its CLSID tree.
        if (HRESULT deleted = deleteTree(key); FAILED(deleted)) hr = deleted;
    }
    return hr;
}

}  // namespace plantbridge::com_test_server
