// pl_decide, pl_decide_many and pl_kernel: the decision for other programs,
// through the kernel this process runs (kernel.hpp), the best its
// processor has.
//
// The kernel is chosen once, at the first call that needs it, whichever
// thread makes it and however early (even from another library's static
// initializer): no static initializer of this library does the choosing,
// so none can come too late.  Two threads that race to the first call
// choose alike and store the same kernel.
//
// PARALLEL_LINES_KERNEL names the best kernel the process may use; read
// once, at that first call.  A kernel this processor lacks, or that is not
// built for it, gives the best one it has below that; a name that is no
// kernel's gives the integer kernel, the reference.  Unset or empty: no
// limit.  (WebAssembly modules take no environment: there the kernel is the
// best the module was built with.)
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iterator>

#include "kernels/kernel.hpp"

#ifdef PARALLEL_LINES_BINARY64_KERNELS
#include "kernels/binary64_environment.hpp"
#endif

namespace parallel_lines {
namespace {

// Every kernel's name, best first, whatever this platform builds: a limit
// is a place in this order.
constexpr const char* order_of_kernels[] = {"avx512", "avx2", "simd128", "portable", "integer"};
constexpr int kernel_count = sizeof order_of_kernels / sizeof order_of_kernels[0];

// The kernels this platform builds, best first.
const decision_kernel* const built_kernels[] = {
#ifdef PARALLEL_LINES_X86_64_KERNELS
    &avx512_kernel,   &avx2_kernel,
#endif
#ifdef PARALLEL_LINES_SIMD128_KERNEL
    &simd128_kernel,
#endif
#ifdef PARALLEL_LINES_BINARY64_KERNELS
    &portable_kernel,
#endif
    &integer_kernel,
};

bool same_name(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        const char lower = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a - 'A' + 'a') : *a;
        if (lower != *b) return false;
    }
    return *a == *b;
}

// The place of a name in order_of_kernels; -1 for no kernel's name.
int place_of(const char* name) {
    for (int i = 0; i < kernel_count; ++i) {
        if (same_name(name, order_of_kernels[i])) return i;
    }
    return -1;
}

const decision_kernel* choose() {
    int limit = 0;
#ifndef __wasm__
    const char* const wanted = std::getenv("PARALLEL_LINES_KERNEL");  // NOLINT(concurrency-mt-unsafe): read, never set
    if (wanted != nullptr && *wanted != '\0') {
        // A name that is no kernel's limits to the last, the integer kernel.
        limit = place_of(wanted);
        if (limit < 0) limit = kernel_count - 1;
    }
#endif
    const auto* const found =
        std::find_if(std::begin(built_kernels), std::end(built_kernels),
                     [&](const decision_kernel* k) { return place_of(k->name) >= limit && k->supported(); });
    return found == std::end(built_kernels) ? &integer_kernel : *found;
}

std::atomic<const decision_kernel*> chosen{nullptr};

}  // namespace

const char* unknown_kernel_limit() {
#ifndef __wasm__
    const char* const wanted = std::getenv("PARALLEL_LINES_KERNEL");  // NOLINT(concurrency-mt-unsafe): read, never set
    if (wanted != nullptr && *wanted != '\0' && place_of(wanted) < 0) return wanted;
#endif
    return nullptr;
}

const decision_kernel* built_kernel(const char* name) {
    const auto* const found = std::find_if(std::begin(built_kernels), std::end(built_kernels),
                                           [&](const decision_kernel* k) { return same_name(name, k->name); });
    return found == std::end(built_kernels) ? nullptr : *found;
}

const decision_kernel& active_kernel() {
    const decision_kernel* k = chosen.load(std::memory_order_acquire);
    if (k == nullptr) {
        k = choose();
        chosen.store(k, std::memory_order_release);
    }
    return *k;
}

}  // namespace parallel_lines

extern "C" pl_answer pl_decide(const double coordinates[8]) {
    const parallel_lines::decision_kernel& k = parallel_lines::active_kernel();
#ifdef PARALLEL_LINES_BINARY64_KERNELS
    if (k.uses_binary64) {
        [[maybe_unused]] const parallel_lines::binary64_environment environment;
        return k.decide(coordinates);
    }
#endif
    return k.decide(coordinates);
}

extern "C" void pl_decide_many(const double (*questions)[8], size_t count, pl_answer* answers) {
    const parallel_lines::decision_kernel& k = parallel_lines::active_kernel();
#ifdef PARALLEL_LINES_BINARY64_KERNELS
    if (k.uses_binary64) {
        [[maybe_unused]] const parallel_lines::binary64_environment environment;
        k.decide_many(questions, count, answers);
        return;
    }
#endif
    k.decide_many(questions, count, answers);
}

extern "C" const char* pl_kernel(void) { return parallel_lines::active_kernel().name; }
