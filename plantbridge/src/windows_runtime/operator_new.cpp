// The global allocation functions over the C runtime's heap. Built without exceptions: an
// allocation that cannot be satisfied ends the process, as an uncaught std::bad_alloc would.
// Only the forms the compiler calls here (no nothrow or sized forms).
#include <cstdlib>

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
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
