// The stand-in COM runtime: CLSID text, apartments and security, the class registry and object
// creation, imposed failures, and text conversion.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/class_registry.hpp"
#include "platform/com_platform.hpp"
#include "platform/com_runtime_state.hpp"
#include "platform/platform_faults.hpp"

namespace plantbridge::platform {
namespace {

// Calls the platform layer's COM functions directly and checks both their result codes and what
// they leave in their output arguments. For object creation, the PlatformCreation fixture
// registers kTestClass with createRegisteredObject as its factory; CoCreateInstanceEx then hands
// out RegisteredObject instances, and a static count of live ones must be back at zero in
// TearDown. Class registrations, imposed faults and the security setting outlast a single call, so
// the tests that change them also undo them. Apartment counts belong to a thread, so tests that
// need a thread without one start their own.
constexpr CLSID kTestClass{
    0x6B1E2C3A, 0x1D2F, 0x4E5A, {0x9B, 0x01, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};
// The one attempt to register this class must be refused because its ProgID is taken, so creating
// it keeps failing with REGDB_E_CLASSNOTREG.
constexpr CLSID kUnregisteredClass{
    0x0BADF00D, 0x0000, 0x0000, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02}};
// RegisteredObject refuses this interface, which is how the tests provoke partial and complete
// E_NOINTERFACE results.
constexpr IID kOtherInterface{
    0x0BADF00D, 0x0000, 0x0000, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};

// Initialises the multithreaded apartment for one test and balances it afterwards.
struct MtaScope {
    // S_FALSE passes as well as S_OK: it means the thread was already initialised, but the call
    // still counts and needs the destructor's CoUninitialize.
    MtaScope() { EXPECT_GE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), 0); }
    ~MtaScope() { CoUninitialize(); }
};

TEST(PlatformClsidText, ParsesTheRegistryForm) {
    struct Case {
        const char* name;
        std::u16string text;
        HRESULT result;
    };
    // The misplaced dash and the final G keep the correct length of 38 characters, so checking the
    // length alone would not refuse them.
    const Case cases[] = {
        {"upper case", u"{6B1E2C3A-1D2F-4E5A-9B01-223344556677}", S_OK},
        {"lower case", u"{6b1e2c3a-1d2f-4e5a-9b01-223344556677}", S_OK},
        {"no braces", u"6B1E2C3A-1D2F-4E5A-9B01-223344556677", CO_E_CLASSSTRING},
        {"short", u"{6B1E2C3A-1D2F-4E5A-9B01-2233445566}", CO_E_CLASSSTRING},
        {"trailing text", u"{6B1E2C3A-1D2F-4E5A-9B01-223344556677}x", CO_E_CLASSSTRING},
        {"dash misplaced", u"{6B1E2C3A1-D2F-4E5A-9B01-223344556677}", CO_E_CLASSSTRING},
        {"not hex", u"{6B1E2C3A-1D2F-4E5A-9B01-22334455667G}", CO_E_CLASSSTRING},
        {"a ProgID no class has", u"Sim.Server.1", CO_E_CLASSSTRING},
        {"empty", u"", CO_E_CLASSSTRING},
    };
    for (const auto& c : cases) {
        // Starts as GUID_NULL, so a refused text that had already stored some digits would show.
        // The "not hex" case goes wrong only at its last digit.
        CLSID parsed{};
        EXPECT_EQ(CLSIDFromString(c.text.c_str(), &parsed), c.result) << c.name;
        EXPECT_TRUE(parsed == (c.result == S_OK ? kTestClass : GUID_NULL)) << c.name;
    }
    // Starts from a real class so that the check for GUID_NULL proves a null text writes the
    // result instead of leaving it alone.
    CLSID parsed = kTestClass;
    EXPECT_EQ(CLSIDFromString(nullptr, &parsed), S_OK);
    EXPECT_TRUE(parsed == GUID_NULL);
}

TEST(PlatformClsidText, FormatsUpperCaseInTaskMemory) {
    LPOLESTR text = nullptr;
    ASSERT_EQ(StringFromCLSID(CLSID_OpcServerList, &text), S_OK);
    EXPECT_EQ(std::u16string(text), u"{13486D51-4821-11D2-A494-3CB306C10000}");
    CLSID back{};
    EXPECT_EQ(CLSIDFromString(text, &back), S_OK);
    EXPECT_TRUE(back == CLSID_OpcServerList);
    // StringFromCLSID allocates the text and the caller owns it, so it goes back through
    // CoTaskMemFree and not delete or free.
    CoTaskMemFree(text);

    // The text takes 38 characters with its braces, plus the terminating zero. A buffer of 38
    // therefore yields 0, while 39 fits and is also the returned count, zero included.
    OLECHAR small[38];
    EXPECT_EQ(StringFromGUID2(IID_IUnknown, small, 38), 0);
    OLECHAR exact[39];
    EXPECT_EQ(StringFromGUID2(IID_IUnknown, exact, 39), 39);
    EXPECT_EQ(std::u16string(exact), u"{00000000-0000-0000-C000-000000000046}");
}

TEST(PlatformApartment, CountsPerThreadAndRefusesAModeChange) {
    // A new thread starts with no apartment, so the first result is S_OK whatever the test thread
    // has initialised before.
    std::thread([] {
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
        // The refused mode change adds nothing to the count, so two CoUninitialize calls are
        // enough to balance the two successes above.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
        CoUninitialize();
        CoUninitialize();
        CoUninitialize();  // one too many: ignored
        // S_OK in the other mode shows that the count reached exactly zero: a leftover count would
        // give RPC_E_CHANGED_MODE, and the extra call must not have pushed it below zero.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        CoUninitialize();
        int reserved = 0;
        EXPECT_EQ(CoInitializeEx(&reserved, COINIT_MULTITHREADED), E_INVALIDARG);
    }).join();
}

TEST(PlatformSecurity, SecondCallIsTooLate) {
    // Reset before as well as after: an earlier connect in this process may have set security
    // already, and later tests must again find it unset.
    resetComSecurityForTesting();
    const auto initialise = [] {
        return CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_NONE,
                                    RPC_C_IMP_LEVEL_ANONYMOUS, nullptr, EOAC_NONE, nullptr);
    };
    EXPECT_EQ(initialise(), S_OK);
    EXPECT_EQ(initialise(), RPC_E_TOO_LATE);
    resetComSecurityForTesting();
}

// A class whose objects answer IUnknown and IID_IOPCServerList only by identity; enough to see
// what CoCreateInstanceEx hands out and releases.
class RegisteredObject final : public IUnknown {
  public:
    // Counts the living objects of all instances. It is atomic because one test creates and
    // releases an object on a worker thread.
    static inline std::atomic<int> alive{0};
    RegisteredObject() { ++alive; }
    // Each pointer handed out carries its own reference. The object has no IOPCServerList methods,
    // so a caller may use only the IUnknown ones through the returned pointer.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == IID_IOPCServerList) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The new count is kept in a local because the object, and references_ with it, is gone
        // after `delete this`.
        const ULONG left = --references_;
        if (left == 0) {
            --alive;
            delete this;
        }
        return left;
    }

  private:
    // Private, so an object can only end through Release and cannot be placed on the stack.
    ~RegisteredObject() = default;
    std::atomic<ULONG> references_{1};
};

// The object starts with one reference, QueryInterface makes it two, and Release leaves the
// caller's one. If the interface is refused, the count goes from one to zero and the object is
// deleted here.
HRESULT createRegisteredObject(REFIID riid, void** out) {
    auto* object = new RegisteredObject;
    const HRESULT result = object->QueryInterface(riid, out);
    object->Release();
    return result;
}

class PlatformCreation : public ::testing::Test {
  protected:
    // Registered for CLSCTX_LOCAL_SERVER only, which is why an in-process request for the same
    // class is refused.
    void SetUp() override {
        ASSERT_EQ(registerClass({kTestClass, u"Test.Registered.1", CLSCTX_LOCAL_SERVER,
                                 createRegisteredObject}),
                  S_OK);
    }
    // Also runs after a failed test, so no fault or registration carries over. The count of living
    // objects exposes any interface pointer that was not released.
    void TearDown() override {
        unregisterClass(kTestClass);
        clearPlatformFaults();
        EXPECT_EQ(RegisteredObject::alive.load(), 0);
    }

    HRESULT create(const char16_t* host, DWORD context, MULTI_QI* results, DWORD count) {
        // COSERVERINFO takes a writable name, hence the copy, which has to live until the call
        // returns. A null host is passed on as a null pointer, so it stays distinct from an empty
        // name.
        std::u16string name = host == nullptr ? u"" : host;
        COSERVERINFO info{0, host == nullptr ? nullptr : name.data(), nullptr, 0};
        return CoCreateInstanceEx(kTestClass, nullptr, context, &info, count, results);
    }
};

TEST_F(PlatformCreation, ProgIdLookupIgnoresAsciiCase) {
    CLSID found{};
    EXPECT_EQ(CLSIDFromProgID(u"test.REGISTERED.1", &found), S_OK);
    EXPECT_TRUE(found == kTestClass);
    // `found` still holds kTestClass from the lookup above, so the next check proves that a failed
    // lookup overwrites it with GUID_NULL.
    EXPECT_EQ(CLSIDFromProgID(u"Test.Unknown", &found), CO_E_CLASSSTRING);
    EXPECT_TRUE(found == GUID_NULL);
    EXPECT_EQ(CLSIDFromProgID(nullptr, &found), E_INVALIDARG);
    // CLSIDFromString takes a registered ProgID too, as on Windows.
    found = GUID_NULL;
    EXPECT_EQ(CLSIDFromString(u"Test.Registered.1", &found), S_OK);
    EXPECT_TRUE(found == kTestClass);
    EXPECT_EQ(CLSIDFromString(u"test.registered.1", &found), S_OK);
    EXPECT_TRUE(found == kTestClass);
    found = kTestClass;
    EXPECT_EQ(CLSIDFromString(u"Test.Unknown", &found), CO_E_CLASSSTRING);
    EXPECT_TRUE(found == GUID_NULL);
    // A ProgID names one class only.
    EXPECT_EQ(registerClass({kUnregisteredClass, u"TEST.registered.1", CLSCTX_LOCAL_SERVER,
                             createRegisteredObject}),
              E_INVALIDARG);
}

TEST_F(PlatformCreation, LocalHostsCreateAndRemoteHostsAreUnreachable) {
    MtaScope apartment;
    struct Case {
        const char* name;
        const char16_t* host;
        HRESULT result;
    };
    const Case cases[] = {
        {"no name", nullptr, S_OK},
        {"empty name", u"", S_OK},
        {"localhost", u"LocalHost", S_OK},
        {"loopback", u"127.0.0.1", S_OK},
        {"another machine", u"plant-server-7", HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE)},
        {"an address", u"10.1.2.3", HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE)},
    };
    for (const auto& c : cases) {
        // Starts with no pointer and a failure code, so a pointer found afterwards can only come
        // from the call.
        MULTI_QI qi{&IID_IOPCServerList, nullptr, E_FAIL};
        EXPECT_EQ(create(c.host, CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER, &qi, 1), c.result)
            << c.name;
        EXPECT_EQ(qi.pItf != nullptr, c.result == S_OK) << c.name;
        if (qi.pItf != nullptr) {
            // Zero means that the caller held the last reference and creation kept none for
            // itself.
            EXPECT_EQ(qi.pItf->Release(), 0u) << c.name;
        }
    }
}

TEST_F(PlatformCreation, ReportsEveryInterfaceOfTheRequest) {
    MtaScope apartment;
    // Each `hr` starts as the opposite of what is expected, so both must be written by the call.
    MULTI_QI both[2] = {{&IID_IOPCServerList, nullptr, E_FAIL}, {&kOtherInterface, nullptr, S_OK}};
    // CO_S_NOTALLINTERFACES is a success code: callers have to look at each `hr`, and still own
    // the pointers they did get.
    EXPECT_EQ(create(nullptr, CLSCTX_ALL, both, 2), CO_S_NOTALLINTERFACES);
    EXPECT_EQ(both[0].hr, S_OK);
    EXPECT_EQ(both[1].hr, E_NOINTERFACE);
    EXPECT_EQ(both[1].pItf, nullptr);
    both[0].pItf->Release();

    MULTI_QI none{&kOtherInterface, nullptr, S_OK};
    EXPECT_EQ(create(nullptr, CLSCTX_ALL, &none, 1), E_NOINTERFACE);
    EXPECT_EQ(create(nullptr, CLSCTX_ALL, &none, 0), E_INVALIDARG);
}

TEST_F(PlatformCreation, RefusesWhatWindowsRefuses) {
    MULTI_QI qi{&IID_IUnknown, nullptr, S_OK};
    std::thread([&] {
        // Other tests of this process may have left the multithreaded apartment up, as a
        // disconnect on another thread than its connect does.
        if (processHasApartment()) return;
        EXPECT_EQ(create(nullptr, CLSCTX_ALL, &qi, 1), CO_E_NOTINITIALIZED);
    }).join();
    MtaScope apartment;
    EXPECT_EQ(create(nullptr, CLSCTX_INPROC_SERVER, &qi, 1), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(CoCreateInstanceEx(kUnregisteredClass, nullptr, CLSCTX_ALL, nullptr, 1, &qi),
              REGDB_E_CLASSNOTREG);
    // Only serves as a non-null outer pointer. It does not point to a real IUnknown, so no method
    // may be called through it.
    RegisteredObject* outer = nullptr;
    EXPECT_EQ(CoCreateInstanceEx(kTestClass, reinterpret_cast<IUnknown*>(&outer), CLSCTX_ALL,
                                 nullptr, 1, &qi),
              CLASS_E_NOAGGREGATION);
    // A thread that never initialised COM still creates while the process holds the apartment.
    std::thread([&] {
        // The worker relies on the apartment held by the test thread; joining it before
        // `apartment` is destroyed keeps that true, and also makes sharing `qi` without a lock
        // possible.
        EXPECT_EQ(create(nullptr, CLSCTX_ALL, &qi, 1), S_OK);
        qi.pItf->Release();
    }).join();
}

TEST_F(PlatformCreation, ImposedFailuresComeBackUntilCleared) {
    // Must come before the faults are set, since the imposed CoInitializeEx failure would hit this
    // scope too.
    MtaScope apartment;
    const HRESULT imposed = static_cast<HRESULT>(0x80070005u);
    setPlatformFault(PlatformCall::CoCreateInstanceEx, imposed);
    setPlatformFault(PlatformCall::CoInitializeEx, E_OUTOFMEMORY);
    setPlatformFault(PlatformCall::CLSIDFromProgID, E_FAIL);
    MULTI_QI qi{&IID_IUnknown, nullptr, S_OK};
    EXPECT_EQ(create(nullptr, CLSCTX_ALL, &qi, 1), imposed);
    // Asked twice because an imposed failure is not used up by the first call that meets it.
    EXPECT_EQ(create(nullptr, CLSCTX_ALL, &qi, 1), imposed);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), E_OUTOFMEMORY);
    CLSID found{};
    EXPECT_EQ(CLSIDFromProgID(u"Test.Registered.1", &found), E_FAIL);
    // Lifts the fault of this one call; the other two stay until TearDown clears them all.
    clearPlatformFault(PlatformCall::CoCreateInstanceEx);
    EXPECT_EQ(create(nullptr, CLSCTX_ALL, &qi, 1), S_OK);
    qi.pItf->Release();
}

TEST(PlatformTextConversion, Utf8ToUtf16) {
    struct Case {
        const char* name;
        std::string bytes;
        std::u16string expected;
    };
    // A truncated but so far valid sequence becomes one U+FFFD. Where the second byte can never
    // follow the first, as in ED A0 or F4 90, each byte is replaced on its own, giving three and
    // four.
    const Case cases[] = {
        {"ascii", "Tank.Level", u"Tank.Level"},
        {"two and three bytes", "\xC3\xA9\xE2\x82\xAC", u"\u00e9\u20ac"},
        {"four bytes", "\xF0\x9F\x92\xA7", u"\U0001F4A7"},
        {"lone continuation", "a\x80z", u"a\uFFFDz"},
        {"truncated sequence", "\xE2\x82", u"\uFFFD"},
        {"overlong", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    };
    for (const auto& c : cases) {
        // A size of 0 asks for the length needed. With -1 the input runs to its zero, which is
        // counted: "Tank.Level" needs 10 + 1 = 11 units.
        const int needed = MultiByteToWideChar(CP_THREAD_ACP, 0, c.bytes.c_str(), -1, nullptr, 0);
        ASSERT_EQ(needed, static_cast<int>(c.expected.size()) + 1) << c.name;
        std::u16string out(static_cast<std::size_t>(needed), u'?');
        EXPECT_EQ(MultiByteToWideChar(CP_THREAD_ACP, 0, c.bytes.c_str(), -1, out.data(), needed),
                  needed)
            << c.name;
        EXPECT_EQ(out, c.expected + u'\0') << c.name;
    }
    char16_t out[4];
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abcd", -1, out, 4), 0);  // no room for the zero
    // With an explicit length no zero is added, so four characters fit exactly where -1 needed
    // five.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abcd", 4, out, 4), 4);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "", 0, out, 4), 0);
    // This flag turns the bad byte into a failure instead of the U+FFFD seen in the table.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\x80", -1, out, 4), 0);
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "a", -1, out, 4), 0);
}

TEST(PlatformTextConversion, Utf16ToUtf8) {
    struct Case {
        const char* name;
        std::u16string text;
        std::string expected;
    };
    // EF BF BD is U+FFFD in UTF-8. The literal before "b" is split because b is a hex digit and
    // would otherwise extend the \xBD escape.
    const Case cases[] = {
        {"ascii", u"Pump 1", "Pump 1"},
        {"bmp", u"\u00e9\u20ac", "\xC3\xA9\xE2\x82\xAC"},
        {"pair", u"\U0001F4A7", "\xF0\x9F\x92\xA7"},
        {"lone high surrogate", std::u16string(u"a") + char16_t(0xD800) + u"b",
         "a\xEF\xBF\xBD"
         "b"},
        {"lone low surrogate", std::u16string(1, char16_t(0xDC00)), "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        const int needed =
            WideCharToMultiByte(CP_THREAD_ACP, 0, c.text.c_str(), -1, nullptr, 0, nullptr, nullptr);
        ASSERT_EQ(needed, static_cast<int>(c.expected.size()) + 1) << c.name;
        std::string out(static_cast<std::size_t>(needed), '?');
        EXPECT_EQ(WideCharToMultiByte(CP_THREAD_ACP, 0, c.text.c_str(), -1, out.data(), needed,
                                      nullptr, nullptr),
                  needed)
            << c.name;
        EXPECT_EQ(out, c.expected + '\0') << c.name;
    }
    BOOL usedDefault = FALSE;
    char out[8];
    // UTF-8 can encode every character, so asking whether a default one was used is an invalid
    // argument and yields 0.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", -1, out, 8, nullptr, &usedDefault), 0);
    // The euro sign takes three bytes and the zero a fourth, one more than the size given.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u20ac", -1, out, 3, nullptr, nullptr), 0);
}

}  // namespace
}  // namespace plantbridge::platform
