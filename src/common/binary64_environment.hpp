// The floating-point environment the binary64 kernels compute in, and in
// which the reader calls the C++ library's conversions, set for the length
// of one call and given back to the caller as it was.
//
// A caller may have changed the rounding direction (fesetround), or set
// flush-to-zero and denormals-are-zero (as programs built with -ffast-math
// start), or unmasked an exception; none of that may change an answer.  So
// a call saves the control and status registers, computes with rounding to
// nearest, ties to even, subnormals kept and every exception masked, and
// restores both registers on the way out: the caller's modes and its
// exception flags (those the call raised are dropped) are as before.
//
// The control register is written on the way in only where the caller's
// modes are not those wanted; on the way out it is written back always,
// which restores the flags too.  (Reading it after the computation would
// wait for every operation in flight: on x86-64 a read and a compare cost
// twice what the write does.)
//
// The binary64 kernels exist where this can be done (x86-64's SSE, whose
// MXCSR governs SSE and AVX alike; aarch64's FPCR and FPSR) and where it
// need not be (WebAssembly, whose arithmetic always rounds to nearest and
// keeps subnormals).  The computation itself goes through a kernel's
// function pointer, a call the compiler cannot move floating-point work
// across.
#ifndef PARALLEL_LINES_BINARY64_ENVIRONMENT_HPP
#define PARALLEL_LINES_BINARY64_ENVIRONMENT_HPP

#include <cstdint>

#if defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

namespace parallel_lines {

class binary64_environment {
  public:
#if defined(__x86_64__) || defined(_M_X64)
    // MXCSR: flags in bits 0-5, denormals-are-zero in bit 6, exception
    // masks in bits 7-12, the rounding direction in bits 13-14,
    // flush-to-zero in bit 15.  Wanted: every mask, to nearest, neither
    // flush; the flags as they are.
    static constexpr std::uint32_t modes = 0xFFC0;
    static constexpr std::uint32_t wanted = 0x1F80;

    binary64_environment() noexcept : saved_(_mm_getcsr()) {
        if ((saved_ & modes) != wanted) _mm_setcsr((saved_ & ~modes) | wanted);
    }
    ~binary64_environment() { _mm_setcsr(saved_); }

  private:
    std::uint32_t saved_;
#elif defined(__aarch64__)
    // FPCR: FIZ (bit 0) and AH (bit 1) of the alternative floating-point
    // behaviour, the trap enables (bits 8-12 and 15), the rounding mode
    // (bits 22-23) and flush-to-zero (bit 24) must all be clear.  FPSR holds
    // the cumulative flags.
    static constexpr std::uint64_t modes = 0x01C09F03;

    binary64_environment() noexcept {
        __asm__ __volatile__("mrs %0, fpcr" : "=r"(control_)::"memory");
        __asm__ __volatile__("mrs %0, fpsr" : "=r"(status_)::"memory");
        if ((control_ & modes) != 0) write_control(control_ & ~modes);
    }
    ~binary64_environment() {
        if ((control_ & modes) != 0) write_control(control_);
        __asm__ __volatile__("msr fpsr, %0" ::"r"(status_) : "memory");
    }

  private:
    static void write_control(std::uint64_t value) { __asm__ __volatile__("msr fpcr, %0" ::"r"(value) : "memory"); }
    std::uint64_t control_ = 0;
    std::uint64_t status_ = 0;
#elif defined(__wasm__)
    // WebAssembly: nothing to set, nothing to give back.
    binary64_environment() noexcept = default;
    ~binary64_environment() = default;
#else
    // Elsewhere the environment is left as the caller has it.  No binary64
    // kernel is built here (kernel.hpp), and the reader, which uses this
    // only around the C++ library's conversions, is tested here in the
    // rounding directions there are.
    binary64_environment() noexcept = default;
    ~binary64_environment() = default;
#define PARALLEL_LINES_ENVIRONMENT_LEFT_ALONE 1
#endif
  public:
    binary64_environment(const binary64_environment&) = delete;
    binary64_environment& operator=(const binary64_environment&) = delete;
};

}  // namespace parallel_lines

#endif
