// decide_speed: the library's decision against the naive x87 loop, on
// questions held in memory.  Three inputs of `count` questions each:
//   integers  coordinates drawn from the integers below 10^6 in magnitude;
//   reals     coordinates drawn uniformly from [-1000, 1000];
//   near      near-parallel questions whose cross products are too close
//             for the exact comparison to settle, so that the slopes are
//             divided: directions (a, a + 2) and (b, b + 2), a and b near
//             2^40, from points of the same magnitude.
// For each, `runs` rounds in which the naive loop, pl_decide_many and a loop
// of pl_decide take turns on the same array; prints one line a round:
//   CLASS naive_ns many_ns single_ns  (nanoseconds per question)
// and fails if the library's two interfaces disagree anywhere, or (on x86)
// the naive loop does on these inputs.
//
// With --only CLASS METHOD it runs that one method once, in a function of
// its own name (run_naive, run_many, run_single), for valgrind's
// --toggle-collect to count its instructions.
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

#include <parallel-lines/parallel_lines.h>

extern "C" void naive_decide_many(const double (*questions)[8], std::size_t count, unsigned char* answers);

namespace {

using question = double[8];

std::vector<std::array<double, 8>> make(const std::string& kind, std::size_t count) {
    std::mt19937_64 rng(20261214);
    std::vector<std::array<double, 8>> q(count);
    std::uniform_int_distribution<std::int64_t> integer(-999'999, 999'999);
    std::uniform_real_distribution<double> real(-1000.0, 1000.0);
    std::uniform_int_distribution<std::int64_t> offset(0, (std::int64_t{1} << 40) - 1);
    std::uniform_int_distribution<std::int64_t> step(1, 1 << 20);
    for (auto& c : q) {
        if (kind == "integers") {
            for (double& x : c) x = static_cast<double>(integer(rng));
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

}  // namespace

extern "C" {
__attribute__((noinline)) void run_naive(const question* q, std::size_t n, unsigned char* out) {
    naive_decide_many(q, n, out);
}
__attribute__((noinline)) void run_many(const question* q, std::size_t n, pl_answer* out) { pl_decide_many(q, n, out); }
__attribute__((noinline)) void run_single(const question* q, std::size_t n, pl_answer* out) {
    for (std::size_t i = 0; i < n; ++i) out[i] = pl_decide(q[i]);
}
}

int main(int argc, char** argv) {
    std::size_t count = 1'000'000;
    int runs = 7;
    std::string only_class, only_method;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--count" && i + 1 < argc) {
            count = std::strtoul(argv[++i], nullptr, 10);
        } else if (a == "--runs" && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else if (a == "--only" && i + 2 < argc) {
            only_class = argv[++i];
            only_method = argv[++i];
        } else {
            (void)std::fprintf(stderr, "usage: decide_speed [--count N] [--runs N] [--only CLASS METHOD]\n");
            return 2;
        }
    }
    std::vector<unsigned char> naive(count);
    std::vector<pl_answer> many(count), single(count);
    if (!only_class.empty()) {
        const auto q = make(only_class, count);
        if (only_method == "naive") run_naive(as_questions(q), count, naive.data());
        if (only_method == "many") run_many(as_questions(q), count, many.data());
        if (only_method == "single") run_single(as_questions(q), count, single.data());
        return 0;
    }
    using clock = std::chrono::steady_clock;
    auto per_question = [count](clock::time_point start) {
        return std::chrono::duration<double, std::nano>(clock::now() - start).count() / static_cast<double>(count);
    };
    for (const char* kind : {"integers", "reals", "near"}) {
        const auto q = make(kind, count);
        for (int r = 0; r < runs; ++r) {
            auto start = clock::now();
            run_naive(as_questions(q), count, naive.data());
            const double naive_ns = per_question(start);
            start = clock::now();
            run_many(as_questions(q), count, many.data());
            const double many_ns = per_question(start);
            start = clock::now();
            run_single(as_questions(q), count, single.data());
            const double single_ns = per_question(start);
            (void)std::printf("%s %.3f %.3f %.3f\n", kind, naive_ns, many_ns, single_ns);
        }
        std::size_t near = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (many[i] != single[i]) {
                (void)std::fprintf(stderr, "decide_speed: %s question %zu: pl_decide_many %d, pl_decide %d\n", kind, i,
                                   many[i], single[i]);
                return 1;
            }
#if defined(__x86_64__) || defined(__i386__)
            if (naive[i] != static_cast<unsigned char>(single[i])) {
                (void)std::fprintf(stderr, "decide_speed: %s question %zu: the naive loop %d, pl_decide %d\n", kind, i,
                                   naive[i], single[i]);
                return 1;
            }
#endif
            near += single[i] == PL_YES ? 1 : 0;
        }
        (void)std::fprintf(stderr, "decide_speed: %s: %zu of %zu parallel\n", kind, near, count);
    }
    return 0;
}
