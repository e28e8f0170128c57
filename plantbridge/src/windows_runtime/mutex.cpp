// The out-of-line members of libc++'s std::mutex and std::recursive_mutex for Windows threads:
// libc++ keeps an SRWLOCK in a mutex (destroyed trivially) and a CRITICAL_SECTION in a recursive
// mutex, in storage of their sizes (checked below); the platform's calls on them cannot fail.
// Only what the add-ons call is here (no try_lock).
#include <windows.h>

#include <mutex>

namespace {

PSRWLOCK srwLockOf(std::mutex& mutex) {
    static_assert(sizeof(std::__libcpp_mutex_t) == sizeof(SRWLOCK));
    return reinterpret_cast<PSRWLOCK>(mutex.native_handle());
}

LPCRITICAL_SECTION criticalSectionOf(std::recursive_mutex& mutex) {
    static_assert(sizeof(std::__libcpp_recursive_mutex_t) == sizeof(CRITICAL_SECTION));
    return reinterpret_cast<LPCRITICAL_SECTION>(mutex.native_handle());
}

}  // namespace

namespace std {
inline namespace __1 {

void mutex::lock() {
    AcquireSRWLockExclusive(srwLockOf(*this));
}

void mutex::unlock() noexcept {
    ReleaseSRWLockExclusive(srwLockOf(*this));
}

recursive_mutex::recursive_mutex() {
    InitializeCriticalSection(criticalSectionOf(*this));
}

recursive_mutex::~recursive_mutex() {
    DeleteCriticalSection(criticalSectionOf(*this));
}

void recursive_mutex::lock() {
    EnterCriticalSection(criticalSectionOf(*this));
}

void recursive_mutex::unlock() noexcept {
    LeaveCriticalSection(criticalSectionOf(*this));
}

}  // namespace __1
}  // namespace std
