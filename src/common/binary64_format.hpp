// The binary64 format's constants, in one place, for every stage that
// takes numbers apart or puts them together: the reader's conversions, the
// integer arithmetic of the rules, the kernels' steps.
#ifndef PARALLEL_LINES_BINARY64_FORMAT_HPP
#define PARALLEL_LINES_BINARY64_FORMAT_HPP

#include <cstdint>

namespace parallel_lines {

// Format constants of binary64, in one place.
struct binary64_traits {
    static constexpr int mantissa_bits = 52;  // stored fraction bits
    static constexpr int exponent_bias = 1023;
    static constexpr int max_exponent = 1023;  // largest unbiased exponent
    static constexpr int min_normal_exponent = -1022;
    // Exponent of the least subnormal, 2^-1074: every finite binary64 value
    // is an integer of at most 53 bits times a power of two no smaller than it.
    static constexpr int min_quantum_exponent = -1074;
    static constexpr std::uint64_t sign_mask = std::uint64_t{1} << 63;
    static constexpr std::uint64_t exponent_field_mask = 0x7FF0000000000000;
    static constexpr std::uint64_t mantissa_mask = (std::uint64_t{1} << mantissa_bits) - 1;
};

}  // namespace parallel_lines

#endif
