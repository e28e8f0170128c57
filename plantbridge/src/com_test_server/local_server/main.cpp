// The COM OPC DA test server as a local server. "/RegServer" writes its registry entries,
// "/UnregServer" removes them; started by COM (with "-Embedding") or by hand, it serves its
// classes to every client from one multithreaded apartment and ends once no object has been
// alive for a moment.
#include <cstdio>
#include <cwchar>

#include "com_test_server/objects/class_factories.hpp"
#include "com_test_server/objects/module_lifetime.hpp"
#include "com_test_server/objects/registration.hpp"

namespace {

using namespace plantbridge::com_test_server;

constexpr std::chrono::milliseconds kIdleBeforeExit{2000};

bool isOption(const wchar_t* argument, const wchar_t* name) {
    return (argument[0] == L'/' || argument[0] == L'-') && _wcsicmp(argument + 1, name) == 0;
}

int serve() {
    HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(hr)) return 1;
    DWORD serverCookie = 0;
    DWORD controlCookie = 0;
    hr = CoRegisterClassObject(kServerClsid, opcServerFactory(), CLSCTX_LOCAL_SERVER,
                               REGCLS_MULTIPLEUSE, &serverCookie);
    if (SUCCEEDED(hr)) {
        hr = CoRegisterClassObject(kTestControlClsid, testControlFactory(), CLSCTX_LOCAL_SERVER,
                                   REGCLS_MULTIPLEUSE, &controlCookie);
    }
    if (SUCCEEDED(hr)) waitUntilModuleIdle(kIdleBeforeExit);
    if (controlCookie != 0) CoRevokeClassObject(controlCookie);
    if (serverCookie != 0) CoRevokeClassObject(serverCookie);
    CoUninitialize();
    return SUCCEEDED(hr) ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    for (int i = 1; i < argc; ++i) {
        if (isOption(argv[i], L"RegServer")) {
            wchar_t path[MAX_PATH];
            const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
            if (length == 0 || length == MAX_PATH) return 1;
            const HRESULT hr = registerLocalServer(path);
            std::fprintf(stderr, "registering the local server: 0x%lx\n",
                         static_cast<unsigned long>(hr));
            return SUCCEEDED(hr) ? 0 : 1;
        }
        if (isOption(argv[i], L"UnregServer")) {
            return SUCCEEDED(unregisterLocalServer()) ? 0 : 1;
        }
    }
    return serve();
}
