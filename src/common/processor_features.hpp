// What the processor can do, asked of the processor itself, for the parts
// of the program that have one implementation per instruction set (the
// decision kernels, the structure finders of the reader).
#ifndef PARALLEL_LINES_PROCESSOR_FEATURES_HPP
#define PARALLEL_LINES_PROCESSOR_FEATURES_HPP

#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#define PARALLEL_LINES_X86_64_FEATURES 1
#endif

namespace parallel_lines {

#ifdef PARALLEL_LINES_X86_64_FEATURES
// What an x86-64 processor and its operating system support, asked of the
// processor itself (CPUID, and XGETBV for the registers the system saves):
// no library's constructor asks at start-up on our behalf, so a process
// that never decides through a kernel never pays for the question.
struct x86_64_features {
    bool avx2_fma;  // AVX2 and FMA, with the YMM registers saved
    bool avx512f;   // AVX-512F besides, with the ZMM and mask registers saved
    bool bmi;       // BMI1 and BMI2 besides AVX2 and FMA: bit fields in one instruction
};
x86_64_features read_x86_64_features() noexcept;
#endif

}  // namespace parallel_lines

#endif
