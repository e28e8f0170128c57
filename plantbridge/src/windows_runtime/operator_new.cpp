// The global allocation functions over the C runtime's heap. Built without exceptions: an
// allocation that cannot be satisfied ends the process, as an uncaught std::bad_alloc would.
// Only the forms called here (no sized forms); the nothrow form answers null instead.
#include <cstdlib>
#include <new>

namespace std {
const nothrow_t nothrow{};
}  // namespace std

namespace {

[[noreturn]] void outOfMemory() {
    std::abort();
}

void* allocate(std::size_t size) {
    void* block = std::malloc(size != 0 ? size : 1);
    if (block == nullptr) outOfMemory();
    return block;
}

}  // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size != 0 ? size : 1);
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
