// step_probe: runs one step of the decision, as the kernels compile it, on
// every lane set this processor runs, for proofs/bind, which runs the
// proofs' models of the same step on the same inputs and compares.
//
//   step_probe STEP < records
//
// Each line of standard input is a record: the step's inputs as 64-bit
// patterns in hexadecimal (binary64 values by their bits; for
// compare_products, biased exponent and significand of n1, d1, n2, d2).
// Standard output has, for each lane set, a line "lanes NAME FUSED" (FUSED
// 1 where its remainders are fused multiply-adds) and then a line for each
// record: the step's outputs, in hexadecimal (a mask lane as 0 or 1).
//
// The kernels' own sources are compiled into this program, so that it has
// their lane sets (private to each kernel) and so that proofs/bind can
// build it again from a changed copy of the sources; it links none of the
// library's kernels.
#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/binary64_environment.hpp"
#include "common/compiler_directives.hpp"
#include "decision/integer_steps.hpp"

// Records of 64-bit words, each of the same number: the inputs, or a lane
// set's outputs.
struct probe_records {
    std::size_t count = 0;
    std::vector<std::vector<std::uint64_t>> values;
    probe_records(std::size_t n, std::size_t width) : count(n), values(n, std::vector<std::uint64_t>(width)) {}
    explicit probe_records(std::vector<std::vector<std::uint64_t>> v) : count(v.size()), values(std::move(v)) {}
};

// What one lane set made of the records: its name, whether its remainders
// are fused, its outputs a record.
struct lane_set_result {
    std::string name;
    bool fused;
    probe_records out;
};

#include "kernels/kernel_portable.cpp"  // NOLINT(bugprone-suspicious-include): the kernel itself

namespace parallel_lines::portable {
#include "step_probe_lanes.inc"  // NOLINT(readability-duplicate-include): once a kernel
}  // namespace parallel_lines::portable

#ifdef PARALLEL_LINES_X86_64_KERNELS
#include "kernels/kernel_avx2.cpp"  // NOLINT(bugprone-suspicious-include): the kernel itself

PARALLEL_LINES_TARGET_BEGIN("avx2,fma")
namespace parallel_lines::avx2 {
#include "step_probe_lanes.inc"  // NOLINT(readability-duplicate-include): once a kernel
}  // namespace parallel_lines::avx2
PARALLEL_LINES_TARGET_END

#include "kernels/kernel_avx512.cpp"  // NOLINT(bugprone-suspicious-include): the kernel itself

PARALLEL_LINES_TARGET_BEGIN("avx512f,avx2,fma")
namespace parallel_lines::avx512 {
#include "step_probe_lanes.inc"  // NOLINT(readability-duplicate-include): once a kernel
}  // namespace parallel_lines::avx512
PARALLEL_LINES_TARGET_END
#endif

namespace {

struct step_shape {
    const char* name;
    std::size_t inputs, outputs;
};
constexpr step_shape steps[] = {
    {"two_sum_error", 2, 1},    {"remainder_by_parts", 3, 1}, {"remainder", 3, 1},
    {"top_26_bits", 1, 1},      {"binade_of", 1, 1},          {"inverse_of_64_bit_unit", 1, 1},
    {"nearest_integer", 1, 1},  {"low_27_bits_clear", 4, 1},  {"all_four_zero", 4, 1},
    {"in_slopes_range", 3, 1},  {"same_64_bit_cell", 2, 2},   {"decide", 8, 8},
    {"compare_products", 8, 1},
};

template <class L>
void run_lanes(std::vector<lane_set_result>& results, const char* name, const std::string& step,
               const probe_records& in, std::size_t outputs,
               bool (*run)(const std::string&, const probe_records&, probe_records&)) {
    lane_set_result r{name, L::fused, probe_records(in.count, outputs)};
    if (!run(step, in, r.out)) return;
    results.push_back(std::move(r));
}

// compare_products inlined here, whole: the definition this program was
// built from, not an out-of-line copy of another build's.
__attribute__((flatten)) std::uint64_t compare(const std::vector<std::uint64_t>& x) {
    auto unpack = [&](std::size_t k) {
        return parallel_lines::unpacked{0, static_cast<std::int32_t>(x[2 * k]), x[2 * k + 1]};
    };
    return static_cast<std::uint64_t>(
        static_cast<std::int64_t>(parallel_lines::compare_products(unpack(0), unpack(1), unpack(2), unpack(3))));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        (void)std::fputs("usage: step_probe STEP < records\n", stderr);
        return 2;
    }
    const std::string step = argv[1];
    const step_shape* shape =
        std::find_if(std::begin(steps), std::end(steps), [&](const step_shape& s) { return step == s.name; });
    if (shape == std::end(steps)) {
        (void)std::fprintf(stderr, "step_probe: no step %s\n", argv[1]);
        return 2;
    }
    std::vector<std::vector<std::uint64_t>> records;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::vector<std::uint64_t> record;
        std::string w;
        while (words >> w) record.push_back(std::stoull(w, nullptr, 16));
        if (record.size() != shape->inputs) {
            (void)std::fprintf(stderr, "step_probe: a record of %zu values for %s, which takes %zu\n", record.size(),
                               argv[1], shape->inputs);
            return 2;
        }
        records.push_back(std::move(record));
    }
    if (records.empty()) return 0;
    const probe_records in(std::move(records));
    std::vector<lane_set_result> results;
    if (step == "compare_products") {
        lane_set_result r{"integer", false, probe_records(in.count, 1)};
        for (std::size_t i = 0; i < in.count; ++i) r.out.values[i][0] = compare(in.values[i]);
        results.push_back(std::move(r));
    } else {
        const parallel_lines::binary64_environment environment;
        namespace portable = parallel_lines::portable;
        run_lanes<portable::scalar_lanes<false>>(results, "scalar", step, in, shape->outputs,
                                                 portable::probe_lanes<portable::scalar_lanes<false>>::run);
        run_lanes<portable::scalar_lanes<true>>(results, "scalar-fma", step, in, shape->outputs,
                                                portable::probe_lanes<portable::scalar_lanes<true>>::run);
        run_lanes<portable::pair_lanes<false>>(results, "pair", step, in, shape->outputs,
                                               portable::probe_lanes<portable::pair_lanes<false>>::run);
        run_lanes<portable::pair_lanes<true>>(results, "pair-fma", step, in, shape->outputs,
                                              portable::probe_lanes<portable::pair_lanes<true>>::run);
#if defined(__x86_64__)
        run_lanes<portable::sse2_lanes>(results, "sse2", step, in, shape->outputs,
                                        portable::probe_lanes<portable::sse2_lanes>::run);
#endif
#ifdef PARALLEL_LINES_X86_64_KERNELS
        const parallel_lines::x86_64_features features = parallel_lines::read_x86_64_features();
        namespace avx2 = parallel_lines::avx2;
        namespace avx512 = parallel_lines::avx512;
        if (features.avx2_fma) {
            run_lanes<avx2::vector_lanes>(results, "avx2", step, in, shape->outputs,
                                          avx2::probe_lanes<avx2::vector_lanes>::run);
            run_lanes<avx2::scalar>(results, "avx2-scalar", step, in, shape->outputs,
                                    avx2::probe_lanes<avx2::scalar>::run);
        }
        if (features.avx512f) {
            run_lanes<avx512::vector_lanes>(results, "avx512", step, in, shape->outputs,
                                            avx512::probe_lanes<avx512::vector_lanes>::run);
        }
#endif
    }
    for (const lane_set_result& r : results) {
        (void)std::printf("lanes %s %d\n", r.name.c_str(), r.fused ? 1 : 0);
        for (const std::vector<std::uint64_t>& outputs : r.out.values) {
            for (std::size_t k = 0; k < outputs.size(); ++k) {
                (void)std::printf(k == 0 ? "%" PRIx64 : " %" PRIx64, outputs[k]);
            }
            (void)std::printf("\n");
        }
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
