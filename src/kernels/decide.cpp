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
// PARALLEL_LINES_KERNEL caps the choice, by the rule of
// implementation_choice.hpp; the integer kernel is the reference.
#include <atomic>
#include <iterator>

#include "common/implementation_choice.hpp"
#include "kernels/kernel.hpp"

#ifdef PARALLEL_LINES_BINARY64_KERNELS
#include "common/binary64_environment.hpp"
#ifdef PARALLEL_LINES_ENVIRONMENT_LEFT_ALONE
#error "the binary64 kernels have no way here to set the floating-point environment"
#endif
#endif

namespace parallel_lines {
namespace {

// Every kernel's name, best first, whatever this platform builds: a cap is
// a place in this order.
constexpr const char* order_of_kernels[] = {"avx512", "avx2", "simd128", "portable", "integer"};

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

std::atomic<const decision_kernel*> chosen{nullptr};

}  // namespace

const implementation_order kernel_order = {"PARALLEL_LINES_KERNEL", "kernel", order_of_kernels,
                                           std::size(order_of_kernels)};

const decision_kernel* built_kernel(const char* name) { return built_implementation(built_kernels, name); }

const decision_kernel& active_kernel() {
    const decision_kernel* k = chosen.load(std::memory_order_acquire);
    if (k == nullptr) {
        k = choose_implementation(kernel_order, built_kernels, &integer_kernel);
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
