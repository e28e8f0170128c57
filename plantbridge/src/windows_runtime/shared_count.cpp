// The out-of-line members of libc++'s shared_ptr control block: the shared count and the weak
// count both start at 0 for one owner, and the block goes with its last weak owner. No
// weak_ptr::lock: nothing here calls it.
#include <memory>

namespace std {
inline namespace __1 {

__shared_count::~__shared_count() = default;

__shared_weak_count::~__shared_weak_count() = default;

void __shared_weak_count::__release_weak() noexcept {
    // Last weak owner (the shared owners hold one weak count together): no other thread can see
    // the block any more, so the decrement can be skipped.
    if (__atomic_load_n(&__shared_weak_owners_, __ATOMIC_ACQUIRE) == 0 ||
        __libcpp_atomic_refcount_decrement(__shared_weak_owners_) == -1) {
        __on_zero_shared_weak();
    }
}

const void* __shared_weak_count::__get_deleter(const type_info&) const noexcept {
    return nullptr;
}

}  // namespace __1
}  // namespace std
