// vectors_test FILE [--kernel NAME]: checks every committed test vector in
// one process, under the kernel it is given: the answer of the decision
// for each question must be the recorded one, one question at a time, with
// every step, and all of them in one call of the array interface; the
// answers and differences must stay the same whatever the caller has done
// to the floating-point environment, and the calls must leave that
// environment as they found it, flags and all.
#include <bit>
#include <cfenv>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

#include "check.hpp"
#include "decision/decision.hpp"
#include "decision/explanation.hpp"
#include "kernels.hpp"

namespace {

struct vector_file {
    std::vector<parallel_lines::coordinates> questions;
    std::vector<std::string> recorded;  // "YES\n", "NO\n" or "OVERFLOW\n"
    long declared = -1;
    bool parsed = true;
};

vector_file read_vectors(std::FILE* in) {
    vector_file v;
    char line[512];
    while (std::fgets(line, sizeof line, in) != nullptr) {
        if (line[0] == '#') {
            constexpr std::string_view header = "# parallel-lines test vectors: ";
            if (v.declared < 0 && std::string_view(line).starts_with(header)) {
                (void)std::from_chars(line + header.size(), line + std::strlen(line), v.declared);
            }
            continue;
        }
        parallel_lines::coordinates c{};
        const char* p = line;
        const char* end = line + std::strlen(line);
        for (double& x : c) {
            std::uint64_t pattern = 0;
            const auto result = std::from_chars(p, end, pattern, 16);
            v.parsed = v.parsed && result.ec == std::errc{};
            x = std::bit_cast<double>(pattern);
            p = result.ptr + 1;
        }
        v.questions.push_back(c);
        v.recorded.emplace_back(p, static_cast<std::size_t>(end - p));
    }
    return v;
}

const char* answer_text(pl_answer a) { return a == PL_YES ? "YES\n" : a == PL_NO ? "NO\n" : "OVERFLOW\n"; }

std::string describe(const parallel_lines::coordinates& c) {
    std::string question;
    for (double x : c) question.append(check::hex(x)).append(" ");
    return question;
}

// What the library gives on every vector: the array interface's answers,
// and each question's four differences through pl_difference.
struct results {
    std::vector<pl_answer> many;
    std::vector<std::uint64_t> differences;
};

results compute(const vector_file& v) {
    results r;
    r.many.resize(v.questions.size());
    pl_decide_many(reinterpret_cast<const double(*)[8]>(v.questions.data()), v.questions.size(), r.many.data());
    for (const auto& c : v.questions) {
        for (const auto& operands : parallel_lines::difference_operands) {
            r.differences.push_back(std::bit_cast<std::uint64_t>(pl_difference(c[operands[0]], c[operands[1]])));
        }
    }
    return r;
}

// The floating-point environments a caller may have set: each rounding
// mode the platform offers, and flush-to-zero (on x86 with
// denormals-are-zero too, as -ffast-math programs start).
struct environment {
    const char* name;
    int rounding;  // for fesetround, or -1 to leave it
    // cppcheck-suppress unusedStructMember ; read where the processor can flush subnormals
    bool flush_subnormals;
};

// The control and status registers as the library must leave them.
struct registers {
    int rounding;
    int flags;
    unsigned long long control;  // MXCSR or FPCR, where the platform has one

    bool operator==(const registers&) const = default;
};

registers read_registers() {
    registers r{std::fegetround(), std::fetestexcept(FE_ALL_EXCEPT), 0};
#if defined(__SSE__) || defined(_M_X64)
    r.control = _mm_getcsr();
#elif defined(__aarch64__)
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(r.control));
#endif
    return r;
}

void flush_subnormals(bool on) {
#if defined(__SSE__) || defined(_M_X64)
    const unsigned flushing = 0x8040U;  // FTZ (bit 15) and DAZ (bit 6)
    _mm_setcsr(on ? _mm_getcsr() | flushing : _mm_getcsr() & ~flushing);
#elif defined(__aarch64__)
    unsigned long long control = 0;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(control));
    const unsigned long long flushing = 1ULL << 24;  // FZ
    control = on ? control | flushing : control & ~flushing;
    __asm__ __volatile__("msr fpcr, %0" ::"r"(control));
#else
    (void)on;
#endif
}

void same_in_every_environment(const vector_file& v, const results& reference) {
    std::vector<environment> environments;  // none where the platform offers no other (WebAssembly)
#ifdef FE_UPWARD
    environments.push_back({"rounding upward", FE_UPWARD, false});
#endif
#ifdef FE_DOWNWARD
    environments.push_back({"rounding downward", FE_DOWNWARD, false});
#endif
#ifdef FE_TOWARDZERO
    environments.push_back({"rounding toward zero", FE_TOWARDZERO, false});
#endif
#if defined(__SSE__) || defined(_M_X64) || defined(__aarch64__)
    environments.push_back({"flush-to-zero (and denormals-are-zero)", -1, true});
#endif
    // The caller's flags: none raised, and one the decision never raises.
    constexpr int caller_flags[] = {0,
#ifdef FE_DIVBYZERO
                                    FE_DIVBYZERO
#endif
    };
    // cppcheck-suppress knownEmptyContainer ; filled where <cfenv> defines the modes, which it cannot see
    for (const environment& e : environments) {
        for (const int flags : caller_flags) {
            const int rounding = std::fegetround();
            const bool set = e.rounding < 0 || std::fesetround(e.rounding) == 0;
            if (e.flush_subnormals) flush_subnormals(true);
            std::feclearexcept(FE_ALL_EXCEPT);
            if (flags != 0) std::feraiseexcept(flags);
            const registers before = read_registers();
            const results got = set ? compute(v) : reference;
            std::vector<pl_answer> one_at_a_time(v.questions.size());
            for (std::size_t i = 0; i < v.questions.size(); ++i) one_at_a_time[i] = pl_decide(v.questions[i].data());
            const registers after = read_registers();
            if (e.flush_subnormals) flush_subnormals(false);
            (void)std::fesetround(rounding);
            std::feclearexcept(FE_ALL_EXCEPT);
            EXPECT(set, std::string("cannot set ") + e.name);
            EXPECT(after == before, std::string(e.name) +
                                        ": the calls left the floating-point environment changed: "
                                        "rounding " +
                                        std::to_string(before.rounding) + " -> " + std::to_string(after.rounding) +
                                        ", flags " + std::to_string(before.flags) + " -> " +
                                        std::to_string(after.flags) + ", control " + std::to_string(before.control) +
                                        " -> " + std::to_string(after.control));
            long differing = 0;
            for (std::size_t i = 0; i < v.questions.size(); ++i) {
                bool same = got.many[i] == reference.many[i] && one_at_a_time[i] == reference.many[i];
                for (std::size_t k = 4 * i; k < 4 * i + 4; ++k)
                    same = same && got.differences[k] == reference.differences[k];
                if (!same && ++differing <= 5) {
                    EXPECT(false, std::string(e.name) + ": question " + describe(v.questions[i]) +
                                      "answered or subtracted differently");
                }
            }
            if (flags == 0)
                (void)std::printf("  %-40s %ld of %zu questions differ\n", e.name, differing, v.questions.size());
            EXPECT(differing == 0, std::string(e.name) + ": answers or differences changed");
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const char* kernel = kernels::requested(argc, argv);
    if (argc != 2) {
        (void)std::fputs("usage: vectors_test FILE [--kernel NAME]\n", stderr);
        return 2;
    }
    if (!kernels::announce("vectors", kernel)) return kernels::skipped;
    std::FILE* in = std::fopen(argv[1], "r");
    if (!EXPECT(in != nullptr, std::string("cannot open ") + argv[1])) return check::finish("vectors");
    const vector_file v = read_vectors(in);
    (void)std::fclose(in);
    EXPECT(v.parsed, "a line of hexadecimal patterns did not parse");

    const results reference = compute(v);
    for (std::size_t i = 0; i < v.questions.size(); ++i) {
        const auto& c = v.questions[i];
        const auto got = parallel_lines::decide(c);
        // The explaining path forms every step; its answer must be the same,
        // and its text must fit with room to spare.
        parallel_lines::reasoning explained{};
        const auto explained_answer = parallel_lines::explain(c, explained);
        parallel_lines::explanation_text text;
        parallel_lines::write_explanation(c, explained, text);
        EXPECT(explained_answer == got && text.size < text.capacity,
               "line " + std::to_string(i + 1) + ": the explaining path answers " +
                   std::to_string(static_cast<int>(explained_answer)) + " with " + std::to_string(text.size) +
                   " characters of explanation");
        const char* answer = answer_text(static_cast<pl_answer>(got));
        EXPECT(v.recorded[i] == answer, "line " + std::to_string(i + 1) + ": " + describe(c) + "answered " + answer +
                                            "  recorded " + v.recorded[i]);
        EXPECT(reference.many[i] == static_cast<pl_answer>(got), "line " + std::to_string(i + 1) + ": " + describe(c) +
                                                                     "pl_decide_many answered " +
                                                                     answer_text(reference.many[i]));
    }
    // The C++ interface's overload over spans: the same answers.
    std::vector<parallel_lines::answer> spanned(v.questions.size());
    parallel_lines::decide(std::span<const parallel_lines::coordinates>(v.questions),
                           std::span<parallel_lines::answer>(spanned));
    std::size_t differing = 0;
    for (std::size_t i = 0; i < v.questions.size(); ++i) {
        differing += static_cast<pl_answer>(spanned[i]) != reference.many[i] ? 1U : 0U;
    }
    EXPECT(differing == 0, std::to_string(differing) + " answers of the span overload differ from pl_decide_many's");
    (void)std::printf("  %zu questions checked, one at a time, in one call of pl_decide_many and over spans\n",
                      v.questions.size());
    EXPECT(v.declared >= 100'000 && static_cast<long>(v.questions.size()) == v.declared,
           "expected the " + std::to_string(v.declared) + " questions the file declares, read " +
               std::to_string(v.questions.size()));
    same_in_every_environment(v, reference);
    return check::finish("vectors");
}
