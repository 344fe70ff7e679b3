// kernels_test [COUNT]: every kernel this platform builds and this
// processor runs, held to the integer kernel (the reference, which the
// differential test holds to the hardware where there is an x87 unit) on
// COUNT questions of every class of hard_cases.hpp, 100,000 by default: one
// at a time and in batches whose length is no multiple of a vector's lanes.
// The classes aim at every shortcut; this runs them on platforms with no
// hardware oracle too (aarch64, WebAssembly), kernel by kernel in one
// process, with no environment variable needed.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "check.hpp"
#include "hard_cases.hpp"
#include "kernels/kernel.hpp"
#ifdef PARALLEL_LINES_BINARY64_KERNELS
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "common/binary64_environment.hpp"

// The binary64 steps themselves, for the check of their remainder below.
namespace steps {
using parallel_lines::binary64_traits;
using parallel_lines::decide_in_integers;
using parallel_lines::difference_operands;
using parallel_lines::prefetch_questions;
#include "kernels/binary64_steps.inc"
}  // namespace steps
#endif

namespace {

constexpr std::size_t batch_size = 1021;  // prime: every vector's tail too

const char* const kernel_names[] = {"avx512", "avx2", "simd128", "portable"};

// The answers of kernel k to the batch, one at a time and all at once, in
// the environment the library sets for it.
void decide(const parallel_lines::decision_kernel& k, const std::vector<hard_cases::coordinates>& batch,
            std::vector<pl_answer>& one, std::vector<pl_answer>& many) {
#ifdef PARALLEL_LINES_BINARY64_KERNELS
    [[maybe_unused]] const parallel_lines::binary64_environment environment;
#endif
    for (std::size_t i = 0; i < batch.size(); ++i) one[i] = k.decide(batch[i].data());
    k.decide_many(reinterpret_cast<const double(*)[8]>(batch.data()), batch.size(), many.data());
}

#ifdef PARALLEL_LINES_BINARY64_KERNELS
// y - a b rounded once to binary64, for a b and y as below: computed in
// integers, so that it owes nothing to the C library's fma (MinGW's is
// not correctly rounded).  With a = A 2^ea, b = B 2^eb and y = Y 2^ey for
// 53-bit integers, ey >= ea + eb: y is within a factor 2 of a b, so its
// quantum is at least 2^51 times a b's.  Then
//   y - a b = (Y 2^(ey - ea - eb) - A B) 2^(ea + eb),
// an integer of at most 107 bits and sign, rounded once by its conversion;
// the scaling is exact, since the remainder, a multiple of 2^(ea + eb) and
// so of 2^-1074 (|a b| >= 2^-968 here), is exact wherever it is subnormal.
double exact_remainder(double y, double a, double b) {
    __extension__ using int128 = __int128;
    int ea = 0, eb = 0, ey = 0;
    const auto integer = [](double x, int& e) {
        const double fraction = std::frexp(x, &e);  // x = fraction 2^e, 1/2 <= |fraction| < 1
        e -= 53;
        return static_cast<std::int64_t>(std::ldexp(fraction, 53));
    };
    const int128 product = static_cast<int128>(integer(a, ea)) * integer(b, eb);
    const int128 y_integer = integer(y, ey);
    const int128 minuend = y_integer * (int128{1} << (ey - ea - eb));
    return std::ldexp(static_cast<double>(minuend - product), ea + eb);
}

// y - a b from partial products (the kernels' without a fused multiply-add)
// against its single rounding computed exactly, on factors whose low bits
// lie at the split's edges and y from a rounding of a b up to 2^11 units
// off (the steps' precondition allows 2^-40), at every scale the
// precondition allows: the two must agree to the bit.
void check_remainder_by_parts(hard_cases::source& source, long count) {
    [[maybe_unused]] const parallel_lines::binary64_environment environment;
    using lanes = steps::scalar_lanes<false>;
    for (long i = 0; i < count; ++i) {
        const auto factor = [&](int low, int high) {
            const auto pattern = static_cast<unsigned>(source.between(0, 3));
            const int e = static_cast<int>(source.between(0, static_cast<std::uint64_t>(high - low))) + low;
            const double x = std::ldexp(static_cast<double>(hard_cases::significand_at_the_split(source, pattern)), e);
            return source.coin() ? -x : x;
        };
        const double a = factor(-520, 470), b = factor(-480 - 52, 500 - 52);
        double y = a * b;
        if (!std::isnormal(y) || std::fabs(y) < 0x1p-968 || std::fabs(y) > 0x1p1020) continue;
        for (auto steps_off = source.between(0, 2048); steps_off > 0; --steps_off) {
            y = std::nextafter(y, source.coin() ? 0.0 : HUGE_VAL);
        }
        const double by_parts = steps::remainder_by_parts<lanes>(y, a, b), exact = exact_remainder(y, a, b);
        EXPECT(check::same_bits(by_parts, exact), "remainder " + check::hex(y) + " - " + check::hex(a) + " * " +
                                                      check::hex(b) + ": by parts " + check::hex(by_parts) +
                                                      ", rounded once " + check::hex(exact));
    }
}
#endif

std::string describe(const hard_cases::coordinates& c) {
    std::string text;
    for (double x : c) text.append(" ").append(check::hex(x));
    return text;
}

// A question of each kind the vector kernels treat apart: far slopes,
// settled at once; parallel on paper (short integers), settled by step 4a
// where it is on and left to the second pass where not; close slopes (directions (a, a + 2) and
// (b, b + 2), a and b near 2^40), which need steps 5 to 7; a zero
// difference; and coordinates too large for the binary64 steps.
enum class kind { far, parallel, close, zero, extreme, count };

hard_cases::coordinates question_of_kind(hard_cases::source& s, kind k) {
    const auto integer = [&](std::uint64_t below) {
        return static_cast<double>(s.between(0, 2 * below)) - static_cast<double>(below);
    };
    hard_cases::coordinates c{};
    std::generate(c.begin(), c.end(), [&] { return integer(999'999); });
    switch (k) {
        case kind::parallel: {
            const double m = integer(3) == 0 ? 2 : integer(3);
            c[6] = c[4] + m * (c[2] - c[0]);
            c[7] = c[5] + m * (c[3] - c[1]);
            break;
        }
        case kind::close: {
            const double a = 0x1p40 + integer(1 << 30), b = a + 1 + static_cast<double>(s.between(0, 1 << 20));
            c = {c[0], c[1], c[0] + a, c[1] + a + 2, c[4], c[5], c[4] + b, c[5] + b + 2};
            break;
        }
        case kind::zero:
            c[s.coin() ? 2 : 7] = c[s.coin() ? 0 : 5];
            break;
        case kind::extreme:
            c[2] = std::ldexp(integer(999'999), 1000);
            break;
        default:
            break;
    }
    return c;
}

// pl_decide_many of every kernel against the integer kernel on batches of
// those kinds in patterns: vectors whose lanes are some left by the common
// steps and some not; runs of close slopes of every length (which the
// kernels take apart from the second whole vector of them on), across the
// 64 questions whose lanes the kernels note at a time; and tails shorter
// than a vector.
void check_lane_patterns(const std::vector<const parallel_lines::decision_kernel*>& kernels, hard_cases::source& s,
                         long rounds) {
    std::vector<hard_cases::coordinates> batch;
    std::vector<pl_answer> one, many;
    for (long round = 0; round < rounds; ++round) {
        batch.clear();
        const auto length = static_cast<std::size_t>(s.between(1, 300));
        const bool in_runs = s.coin();
        while (batch.size() < length) {
            if (in_runs) {
                for (auto n = s.between(1, 140); n > 0; --n) batch.push_back(question_of_kind(s, kind::close));
                for (auto n = s.between(0, 20); n > 0; --n) {
                    batch.push_back(question_of_kind(s, static_cast<kind>(s.between(0, 4))));
                }
            } else {
                batch.push_back(
                    question_of_kind(s, static_cast<kind>(s.between(0, static_cast<int>(kind::count) - 1))));
            }
        }
        batch.resize(length);
        one.resize(length);
        many.resize(length);
        for (const parallel_lines::decision_kernel* k : kernels) {
            decide(*k, batch, one, many);
            for (std::size_t i = 0; i < length; ++i) {
                const pl_answer expected = parallel_lines::integer_kernel.decide(batch[i].data());
                EXPECT(many[i] == expected, std::string("lane patterns: the ") + k->name + " kernel answers " +
                                                std::to_string(many[i]) + " to question " + std::to_string(i) + " of " +
                                                std::to_string(length) + " in a batch, the integer kernel " +
                                                std::to_string(expected) + ":" + describe(batch[i]));
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const long count = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 100'000;
    std::vector<const parallel_lines::decision_kernel*> kernels;
    for (const char* name : kernel_names) {
        const parallel_lines::decision_kernel* k = parallel_lines::built_kernel(name);
        if (k == nullptr) continue;
        if (!k->supported()) {
            (void)std::printf("  %-9s this processor lacks its instructions: not run\n", name);
            continue;
        }
        kernels.push_back(k);
    }
    std::vector<hard_cases::generator> generators(std::begin(hard_cases::generators), std::end(hard_cases::generators));
    generators.insert(generators.end(), std::begin(hard_cases::shortcut_generators),
                      std::end(hard_cases::shortcut_generators));

    hard_cases::source source(20261214);
    std::vector<hard_cases::coordinates> batch;
    std::vector<pl_answer> reference(batch_size), one(batch_size), many(batch_size);
    long questions = 0;
    for (const hard_cases::generator& g : generators) {
        for (long made = 0; made < count;) {
            batch.clear();
            for (; made < count && batch.size() < batch_size; ++made) batch.push_back(g.make(source).question);
            for (std::size_t i = 0; i < batch.size(); ++i) {
                reference[i] = parallel_lines::integer_kernel.decide(batch[i].data());
            }
            for (const parallel_lines::decision_kernel* k : kernels) {
                decide(*k, batch, one, many);
                for (std::size_t i = 0; i < batch.size(); ++i) {
                    EXPECT(one[i] == reference[i] && many[i] == reference[i],
                           std::string(g.name) + ": the " + k->name + " kernel answers " + std::to_string(one[i]) +
                               " alone and " + std::to_string(many[i]) + " in a batch, the integer kernel " +
                               std::to_string(reference[i]) + ":" + describe(batch[i]));
                }
            }
            questions += static_cast<long>(batch.size());
        }
    }
    check_lane_patterns(kernels, source, count / 100);
    (void)std::printf("  %ld batches of every kind of question, in patterns\n", count / 100);
#ifdef PARALLEL_LINES_BINARY64_KERNELS
    check_remainder_by_parts(source, count);
    (void)std::printf("  %ld remainders by parts, each against its exact rounding\n", count);
#endif
    std::string names;
    for (const parallel_lines::decision_kernel* k : kernels) names.append(" ").append(k->name);
    (void)std::printf("  %ld questions of %zu classes, each by the integer kernel and by%s\n", questions,
                      generators.size(), names.empty() ? " no other (the platform builds none)" : names.c_str());
    return check::finish("kernels");
}
