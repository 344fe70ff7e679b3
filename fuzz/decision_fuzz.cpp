// Fuzz target for the arithmetic: the input as the bits of eight doubles a
// question, as many whole questions as it holds.  Every kernel this
// processor runs must answer each question exactly as the integer kernel
// does, alone and in one batch; and for every finite question, each
// difference (at 64 bits and in binary64), each slope and the answer must
// be those of the x87 hardware format.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/binary64_environment.hpp"
#include "hard_cases.hpp"
#include "kernels/kernel.hpp"

namespace {

const char* const kernel_names[] = {"avx512", "avx2", "portable"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static_assert(hard_cases::hardware_has_64_bit_format, "the oracle needs the x87 64-bit format");
    const std::size_t count = size / 64;
    if (count == 0) return 0;
    std::vector<parallel_lines::coordinates> questions(count);
    for (std::size_t q = 0; q < count; ++q) {
        for (std::size_t i = 0; i < 8; ++i) {
            std::uint64_t bits = 0;
            for (std::size_t k = 0; k < 8; ++k) bits |= std::uint64_t{data[64 * q + 8 * i + k]} << (8 * k);
            questions[q][i] = std::bit_cast<double>(bits);
        }
    }
    std::vector<pl_answer> reference(count), many(count);
    for (std::size_t q = 0; q < count; ++q) reference[q] = parallel_lines::integer_kernel.decide(questions[q].data());
    for (const char* name : kernel_names) {
        const parallel_lines::decision_kernel* k = parallel_lines::built_kernel(name);
        if (k == nullptr || !k->supported()) continue;
        [[maybe_unused]] const parallel_lines::binary64_environment environment;
        k->decide_many(reinterpret_cast<const double(*)[8]>(questions.data()), count, many.data());
        for (std::size_t q = 0; q < count; ++q) {
            const pl_answer one = k->decide(questions[q].data());
            if (one != reference[q] || many[q] != reference[q]) {
                (void)std::fprintf(stderr,
                                   "decision_fuzz: question %zu: the %s kernel %d alone, %d in a batch; integer %d\n",
                                   q, name, one, many[q], reference[q]);
                std::abort();
            }
        }
    }
    for (std::size_t q = 0; q < count; ++q) {
        const auto& c = questions[q];
        bool finite = true;
        for (double x : c) finite = finite && parallel_lines::is_finite(x);
        if (!finite) continue;
        const std::string mismatch = hard_cases::first_mismatch(c);
        if (!mismatch.empty()) {
            (void)std::fprintf(stderr, "decision_fuzz: %s\n", mismatch.c_str());
            std::abort();
        }
    }
    return 0;
}
