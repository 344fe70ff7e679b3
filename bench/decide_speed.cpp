// decide_speed: every kernel of the library against the naive x87 loop and
// the read-and-write loop, on questions held in memory.  Three inputs of `count`
// questions each:
//   integers  coordinates drawn from the integers below 10^6 in magnitude;
//   parallel  the integers, a quarter of the questions parallel on paper
//             (D - C a small multiple of B - A);
//   reals     coordinates drawn uniformly from [-1000, 1000];
//   near      near-parallel questions whose cross products are too close
//             for the exact comparison to settle, so that the slopes'
//             64-bit values must tell: directions (a, a + 2) and
//             (b, b + 2), a and b near 2^40, from points of the same
//             magnitude.
// The read-and-write loop reads each question's 64 bytes and writes a
// 4-byte answer, deciding nothing: plain scalar C, as a program that only
// streams the questions would be written.  It is a reference, not the
// machine's limit: a vector kernel moves the same bytes with fewer
// instructions and can run faster than it.
//
// For each input, `runs` rounds in which the naive loop, the read-and-write loop, every
// kernel this processor runs (each called as pl_decide_many calls it, in
// the environment it sets) and a loop of pl_decide calls take turns on the
// same array; prints one line a round:
//   CLASS naive_ns floor_ns KERNEL=ns ... pl_decide=ns  (nanoseconds per question)
// then, with --cached, the same with `count` questions decided 100 times
// over (10,000 of them stay in the caches).  Fails if two kernels disagree
// anywhere, or (on x86) the naive loop does on these inputs.
//
// With --only CLASS METHOD it runs one method once (naive, floor,
// pl_decide or a kernel's name), in a function of its own (run_naive,
// run_floor, run_single, run_kernel), for valgrind's --toggle-collect to
// count its instructions.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/binary64_environment.hpp"
#include "kernels/kernel.hpp"

extern "C" void naive_decide_many(const double (*questions)[8], std::size_t count, unsigned char* answers);

namespace {

using question = double[8];
using parallel_lines::decision_kernel;

std::vector<std::array<double, 8>> make(const std::string& kind, std::size_t count) {
    std::mt19937_64 rng(20261214);
    std::vector<std::array<double, 8>> q(count);
    std::uniform_int_distribution<std::int64_t> integer(-999'999, 999'999);
    std::uniform_real_distribution<double> real(-1000.0, 1000.0);
    std::uniform_int_distribution<std::int64_t> offset(0, (std::int64_t{1} << 40) - 1);
    std::uniform_int_distribution<std::int64_t> step(1, 1 << 20);
    for (auto& c : q) {
        if (kind == "integers" || kind == "parallel") {
            for (double& x : c) x = static_cast<double>(integer(rng));
            if (kind == "parallel" && rng() % 4 == 0) {
                const double m = static_cast<double>(static_cast<std::int64_t>(rng() % 7) - 3);
                const double k = m == 0 ? 2 : m;  // from -3 to 3, not 0
                c[6] = c[4] + k * (c[2] - c[0]);
                c[7] = c[5] + k * (c[3] - c[1]);
            }
        } else if (kind == "reals") {
            for (double& x : c) x = real(rng);
        } else {
            const std::int64_t a = (std::int64_t{1} << 40) + offset(rng), b = a + step(rng);
            auto point = [&] { return static_cast<double>((std::int64_t{1} << 40) + offset(rng)); };
            const double x1 = point(), y1 = point(), x3 = point(), y3 = point();
            c = {x1, y1, x1 + static_cast<double>(a), y1 + static_cast<double>(a + 2),
                 x3, y3, x3 + static_cast<double>(b), y3 + static_cast<double>(b + 2)};
        }
    }
    return q;
}

const question* as_questions(const std::vector<std::array<double, 8>>& q) {
    return reinterpret_cast<const question*>(q.data());
}

// Every kernel this processor runs, best first.
std::vector<const decision_kernel*> kernels() {
    std::vector<const decision_kernel*> found;
    for (const char* name : {"avx512", "avx2", "simd128", "portable", "integer"}) {
        const decision_kernel* k = parallel_lines::built_kernel(name);
        if (k != nullptr && k->supported()) found.push_back(k);
    }
    return found;
}

}  // namespace

extern "C" {
__attribute__((noinline)) void run_naive(const question* q, std::size_t n, unsigned char* out) {
    naive_decide_many(q, n, out);
}
// Reads every byte of each question and writes an answer, deciding nothing.
__attribute__((noinline)) void run_floor(const question* q, std::size_t n, pl_answer* out) {
    for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t seen = 0;
        for (int k = 0; k < 8; ++k) {
            std::uint64_t bits = 0;
            std::memcpy(&bits, &q[i][k], sizeof bits);
            seen |= bits;
        }
        out[i] = static_cast<pl_answer>(seen >> 63);
    }
}
// One public call a question, the chosen kernel's and its environment's
// cost paid every time.
__attribute__((noinline)) void run_single(const question* q, std::size_t n, pl_answer* out) {
    for (std::size_t i = 0; i < n; ++i) out[i] = pl_decide(q[i]);
}
__attribute__((noinline)) void run_kernel(const decision_kernel* k, const question* q, std::size_t n, pl_answer* out) {
    if (k->uses_binary64) {
        [[maybe_unused]] const parallel_lines::binary64_environment environment;
        k->decide_many(q, n, out);
    } else {
        k->decide_many(q, n, out);
    }
}
}

int main(int argc, char** argv) {
    std::size_t count = 1'000'000;
    int runs = 7;
    bool cached = false;
    std::string only_class, only_method;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--count" && i + 1 < argc) {
            count = std::strtoul(argv[++i], nullptr, 10);
        } else if (a == "--runs" && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else if (a == "--cached") {
            cached = true;
        } else if (a == "--only" && i + 2 < argc) {
            only_class = argv[++i];
            only_method = argv[++i];
        } else {
            (void)std::fprintf(stderr, "usage: decide_speed [--count N] [--runs N] [--cached] [--only CLASS METHOD]\n");
            return 2;
        }
    }
    const std::vector<const decision_kernel*> all = kernels();
    std::vector<unsigned char> naive(count);
    std::vector<pl_answer> floor(count), reference(count), got(count);
    if (!only_class.empty()) {
        const auto q = make(only_class, count);
        if (only_method == "naive") run_naive(as_questions(q), count, naive.data());
        if (only_method == "floor") run_floor(as_questions(q), count, floor.data());
        if (only_method == "pl_decide") run_single(as_questions(q), count, got.data());
        for (const decision_kernel* k : all) {
            if (only_method == k->name) run_kernel(k, as_questions(q), count, got.data());
        }
        return 0;
    }
    using clock = std::chrono::steady_clock;
    // With --cached, 10,000 questions decided count / 10,000 times over.
    const std::size_t size = cached ? 10'000 : count, repeats = cached ? count / 10'000 : 1;
    auto per_question = [&](clock::time_point start) {
        return std::chrono::duration<double, std::nano>(clock::now() - start).count() /
               static_cast<double>(size * repeats);
    };
    for (const char* kind : {"integers", "parallel", "reals", "near"}) {
        const auto q = make(kind, size);
        const question* questions = as_questions(q);
        for (int r = 0; r < runs; ++r) {
            std::string line = kind;
            char field[64];
            auto start = clock::now();
            for (std::size_t t = 0; t < repeats; ++t) run_naive(questions, size, naive.data());
            (void)std::snprintf(field, sizeof field, " %.3f", per_question(start));
            line += field;
            start = clock::now();
            for (std::size_t t = 0; t < repeats; ++t) run_floor(questions, size, floor.data());
            (void)std::snprintf(field, sizeof field, " %.3f", per_question(start));
            line += field;
            for (const decision_kernel* k : all) {
                start = clock::now();
                for (std::size_t t = 0; t < repeats; ++t) run_kernel(k, questions, size, got.data());
                (void)std::snprintf(field, sizeof field, " %s=%.3f", k->name, per_question(start));
                line += field;
                if (k == all.front()) {
                    reference.assign(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(size));
                    continue;
                }
                for (std::size_t i = 0; i < size; ++i) {
                    if (got[i] != reference[i]) {
                        (void)std::fprintf(stderr, "decide_speed: %s question %zu: the %s kernel %d, the %s %d\n", kind,
                                           i, k->name, got[i], all.front()->name, reference[i]);
                        return 1;
                    }
                }
            }
            start = clock::now();
            for (std::size_t t = 0; t < repeats; ++t) run_single(questions, size, got.data());
            (void)std::snprintf(field, sizeof field, " pl_decide=%.3f", per_question(start));
            line += field;
            if (!std::equal(reference.begin(), reference.end(), got.begin())) {
                (void)std::fprintf(stderr, "decide_speed: %s: pl_decide and the %s kernel disagree\n", kind,
                                   all.front()->name);
                return 1;
            }
            (void)std::printf("%s\n", line.c_str());
        }
        std::size_t parallel = 0;
        for (std::size_t i = 0; i < size; ++i) {
#if defined(__x86_64__) || defined(__i386__)
            if (naive[i] != static_cast<unsigned char>(reference[i])) {
                (void)std::fprintf(stderr, "decide_speed: %s question %zu: the naive loop %d, the kernels %d\n", kind,
                                   i, naive[i], reference[i]);
                return 1;
            }
#endif
            parallel += reference[i] == PL_YES ? 1 : 0;
        }
        (void)std::fprintf(stderr, "decide_speed: %s: %zu of %zu parallel\n", kind, parallel, size);
    }
    return 0;
}
