// Fuzz target for the arithmetic: 64 bytes as the bits of eight doubles.
// For every finite question, each difference (at 64 bits and in binary64),
// each slope and the answer must be those of the x87 hardware format.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "hard_cases.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static_assert(hard_cases::hardware_has_64_bit_format, "the oracle needs the x87 64-bit format");
    if (size < 64) return 0;
    parallel_lines::coordinates c{};
    for (std::size_t i = 0; i < 8; ++i) {
        std::uint64_t bits = 0;
        for (std::size_t k = 0; k < 8; ++k) bits |= std::uint64_t{data[8 * i + k]} << (8 * k);
        c[i] = std::bit_cast<double>(bits);
        if (!parallel_lines::is_finite(c[i])) return 0;
    }
    const std::string mismatch = hard_cases::first_mismatch(c);
    if (!mismatch.empty()) {
        (void)std::fprintf(stderr, "decision_fuzz: %s\n", mismatch.c_str());
        std::abort();
    }
    return 0;
}
