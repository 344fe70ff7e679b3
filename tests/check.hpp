// A minimal test harness: checks count failures and print them with the
// numbers in hexfloat, so that a failing case can be rebuilt bit for bit.
#ifndef PARALLEL_LINES_CHECK_HPP
#define PARALLEL_LINES_CHECK_HPP

#include <bit>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>

#include "decision/extended.hpp"

namespace check {

inline int failures = 0;
inline int checks = 0;

inline std::string hex(double x) {
    char text[64];
    (void)std::snprintf(text, sizeof text, "%a", x);
    return text;
}

inline std::string hex(parallel_lines::extended x) {
    char text[96];
    (void)std::snprintf(text, sizeof text, "%s0x%016" PRIx64 "p%+" PRId32, x.negative ? "-" : "+", x.significand,
                        x.exponent);
    return text;
}

// Records a failed check: prints where and what, at most a few hundred
// times so that a broken build does not flood the log.
inline bool fail(const char* file, int line, const std::string& what) {
    if (++failures <= 200) (void)std::fprintf(stderr, "%s:%d: FAILED: %s\n", file, line, what.c_str());
    return false;
}

// Prints the closing line and returns the process status.
inline int finish(const char* suite) {
    (void)std::printf("%s: %d checks, %d failed\n", suite, checks, failures);
    return failures == 0 ? 0 : 1;
}

// binary64 from its three fields: sign, biased exponent (0 for zeros and
// subnormals, 2047 for infinities), and the 52 stored fraction bits.
constexpr double binary64(bool negative, unsigned biased_exponent, std::uint64_t fraction) {
    return std::bit_cast<double>((negative ? std::uint64_t{1} << 63 : 0) | (std::uint64_t{biased_exponent} << 52) |
                                 fraction);
}

// The same 64-bit value in the same representation; a zero's exponent does
// not matter, its sign does.
inline bool identical(parallel_lines::extended a, parallel_lines::extended b) {
    if (a.significand == 0 || b.significand == 0) return a.significand == b.significand && a.negative == b.negative;
    return a.negative == b.negative && a.exponent == b.exponent && a.significand == b.significand;
}

inline bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

}  // namespace check

// Counts one check; the message is built only when the check fails.
#define EXPECT(condition, what) (++::check::checks, (condition) ? true : ::check::fail(__FILE__, __LINE__, (what)))

#endif
