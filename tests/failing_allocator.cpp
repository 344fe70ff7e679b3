// The replaced operator new of failing_allocator.hpp.  It lives in a file of
// its own: seen beside the code that frees, the compiler takes malloc and
// free for a mismatch of new and free.
#include "failing_allocator.hpp"

// Without exceptions (WebAssembly) nothing can fail here: the allocator
// is the library's own, and the test that arms this one is left out.
#if defined(__cpp_exceptions)

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

namespace {
std::atomic<bool> failing{false};
std::thread::id armed_by;
}  // namespace

namespace failing_allocator {

void fail_off_this_thread() {
    armed_by = std::this_thread::get_id();
    failing.store(true);
}

void succeed() { failing.store(false); }

}  // namespace failing_allocator

void* operator new(std::size_t size) {
    if (failing.load(std::memory_order_acquire) && std::this_thread::get_id() != armed_by) throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t /*size*/) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t /*size*/) noexcept { std::free(p); }

#else

namespace failing_allocator {
void fail_off_this_thread() {}
void succeed() {}
}  // namespace failing_allocator

#endif
