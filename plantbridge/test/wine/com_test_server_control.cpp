/*
 * Runs the COM OPC DA test server for the tests and carries their fault, journal and object-count
 * requests to it through one shared control pointer. startComTestServer launches a keeper thread
 * that joins the multithreaded apartment, registers the class objects when the server is
 * in-process, and creates the control. The platform functions dereference that pointer unchecked,
 * so they need a successful start before them and must not run after stopComTestServer.
 */
#include "com_test_server_control.hpp"

#include <gtest/gtest.h>

#include <array>
#include <future>
#include <string_view>
#include <thread>

#include "com_test_server/objects/identities.hpp"
#include "test_control.h"

namespace plantbridge {
namespace {

using com_test_server::kServerClsid;
using com_test_server::kTestControlClsid;

// The journal's spelling of the call, as IPlantbridgeTestControl::SetFault takes it.
std::wstring nameOf(platform::SimCall call) {
    // The characters are widened one by one, which is right only while the names stay ASCII.
    const std::string_view name = opc_server::serverCallName(call);
    return {name.begin(), name.end()};  // ASCII
}

struct TestServer {
    testing::ComServerMode mode = testing::ComServerMode::LocalServer;
    IPlantbridgeTestControl* control = nullptr;
    HMODULE inProcess = nullptr;
    // Zero means not registered; the keeper revokes only nonzero cookies, so a registration that
    // failed halfway is still undone.
    DWORD serverCookie = 0;
    DWORD controlCookie = 0;
    std::thread keeper;
    std::promise<void> stop;
};

TestServer& testServer() {
    static TestServer instance;
    return instance;
}

IPlantbridgeTestControl& control() {
    return *testServer().control;
}

std::string utf8(const wchar_t* text) {
    // The length of -1 makes the count include the terminating null: "ab" gives 3 bytes, and the
    // resize below cuts the string back to 2.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return {};
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), bytes, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(bytes) - 1);
    return out;
}

using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

// The in-process server's class objects, registered for this process's apartment, so that
// CoCreateInstanceEx finds them before the registry's local server.
HRESULT registerInProcess(TestServer& server) {
    server.inProcess = LoadLibraryW(L"plantbridge_com_server_inproc.dll");
    if (server.inProcess == nullptr) return HRESULT_FROM_WIN32(GetLastError());
    auto getClassObject = reinterpret_cast<GetClassObject>(
        reinterpret_cast<void*>(GetProcAddress(server.inProcess, "DllGetClassObject")));
    if (getClassObject == nullptr) return HRESULT_FROM_WIN32(GetLastError());
    // The cookies are written straight into the shared state, so if the second class fails, the
    // first can still be revoked.
    for (auto [clsid, cookie] : {std::pair{&kServerClsid, &server.serverCookie},
                                 std::pair{&kTestControlClsid, &server.controlCookie}}) {
        IUnknown* factory = nullptr;
        HRESULT hr = getClassObject(*clsid, IID_IUnknown, reinterpret_cast<void**>(&factory));
        if (SUCCEEDED(hr)) {
            hr = CoRegisterClassObject(*clsid, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                       cookie);
            // COM holds its own reference once the class is registered, so ours is dropped whether
            // or not that succeeded.
            factory->Release();
        }
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

}  // namespace

namespace platform {

void setSimFault(SimCall call, HRESULT result) {
    const HRESULT hr = control().SetFault(nameOf(call).c_str(), result);
    if (FAILED(hr)) {
        ADD_FAILURE() << "the COM test server cannot fail " << opc_server::serverCallName(call);
    }
}

void clearSimFault(SimCall call) {
    // S_OK as the imposed result stands for no fault.
    control().SetFault(nameOf(call).c_str(), S_OK);
}

void clearSimFaults() {
    control().ClearFaults();
}

std::vector<std::string> simJournal() {
    BSTR text = nullptr;
    std::vector<std::string> entries;
    const HRESULT hr = control().GetJournal(&text);
    if (FAILED(hr) || text == nullptr) {
        ADD_FAILURE() << "the COM test server's journal cannot be read (0x" << std::hex
                      << static_cast<unsigned long>(hr) << ")";
        return entries;
    }
    // Copied before the BSTR is freed, since the caller owns it.
    const std::string all = utf8(text);
    SysFreeString(text);
    // Newlines end entries: "a\nb\n" gives "a" and "b" with no empty last entry, while an empty
    // line in the middle is kept.
    for (std::size_t start = 0; start < all.size();) {
        const std::size_t end = all.find('\n', start);
        entries.push_back(all.substr(start, end - start));
        // Without this break, npos + 1 would wrap to 0 and the loop would start over forever.
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return entries;
}

void clearSimJournal() {
    control().ClearJournal();
}

long simLiveObjects() {
    // Stays -1 if the call writes no count, so that a failure does not look like zero live
    // objects.
    LONG count = -1;
    control().GetLiveObjects(&count);
    return count;
}

void setPlatformFault(PlatformCall, HRESULT) {
    ADD_FAILURE() << "the Windows COM runtime cannot be made to fail";
}

void resetComSecurityForTesting() {}

}  // namespace platform

namespace testing {

HRESULT startComTestServer(ComServerMode mode) {
    TestServer& server = testServer();
    server.mode = mode;
    // A thread of its own keeps the process in the multithreaded apartment while the tests run,
    // with the class objects registered there and the control's proxy. The tests' threads may
    // not: a client uninitialises COM on whichever thread disconnects it, which may take away
    // a count that thread had taken itself, and the apartment goes with its last count.
    std::promise<HRESULT> started;
    auto result = started.get_future();
    server.keeper = std::thread([&server, mode, &started] {
        HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        if (SUCCEEDED(hr) && mode == ComServerMode::InProcess) hr = registerInProcess(server);
        if (SUCCEEDED(hr)) {
            hr = CoCreateInstance(
                kTestControlClsid, nullptr,
                mode == ComServerMode::InProcess ? CLSCTX_INPROC_SERVER : CLSCTX_LOCAL_SERVER,
                __uuidof(IPlantbridgeTestControl), reinterpret_cast<void**>(&server.control));
        }
        // Sent on failure too, as the starting thread blocks on it. The control pointer is written
        // before this, so the starter sees it once the result arrives.
        started.set_value(hr);
        server.stop.get_future().wait();
        // The proxy and the registrations belong to the apartment, so they go before
        // CoUninitialize, on the thread that made them.
        if (server.control != nullptr) server.control->Release();
        server.control = nullptr;
        if (server.controlCookie != 0) CoRevokeClassObject(server.controlCookie);
        if (server.serverCookie != 0) CoRevokeClassObject(server.serverCookie);
        CoUninitialize();
    });
    const HRESULT hr = result.get();
    // After a failed start the keeper still waits for the stop signal; this releases and joins it.
    if (FAILED(hr)) stopComTestServer();
    return hr;
}

void stopComTestServer() {
    TestServer& server = testServer();
    // Makes the call harmless before any start and after a failed one, which has already joined
    // the keeper. After a successful start the call is required: destroying a joinable std::thread
    // at exit terminates the process.
    if (!server.keeper.joinable()) return;
    server.stop.set_value();
    server.keeper.join();
}

ComServerMode comServerMode() {
    return testServer().mode;
}

}  // namespace testing
}  // namespace plantbridge
