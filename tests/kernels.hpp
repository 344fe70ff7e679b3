// The kernel a test runs under.  CTest runs each test that decides once
// for every kernel the platform builds, with PARALLEL_LINES_KERNEL naming
// it and --kernel NAME telling the test which it should get; the test makes
// sure it got that one, or reports why it cannot (exit status 77: CTest's
// "skipped").
#ifndef PARALLEL_LINES_TESTS_KERNELS_HPP
#define PARALLEL_LINES_TESTS_KERNELS_HPP

#include <cstdio>
#include <cstring>
#include <string>

#include "check.hpp"
#include "kernels/kernel.hpp"

namespace kernels {

constexpr int skipped = 77;

// Takes "--kernel NAME" out of argv, if it is there; returns NAME or null.
inline const char* requested(int& argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--kernel") == 0) {
            const char* name = argv[i + 1];
            for (int k = i; k + 2 <= argc; ++k) argv[k] = argv[k + 2];
            argc -= 2;
            return name;
        }
    }
    return nullptr;
}

// Where the process does not run the requested kernel, why not, for a
// skip; and a failed check where it should have.  Empty where it does.
inline std::string unavailable(const char* name) {
    if (name == nullptr || std::strcmp(pl_kernel(), name) == 0) return {};
    const parallel_lines::decision_kernel* k = parallel_lines::built_kernel(name);
#ifdef __wasm__
    (void)k;
    return std::string("a WebAssembly module takes no environment: it runs ") + pl_kernel();
#else
    if (k == nullptr) return std::string("this platform builds no ") + name + " kernel";
    if (!k->supported()) return std::string("this processor lacks the ") + name + " kernel's instructions";
    EXPECT(false, std::string("PARALLEL_LINES_KERNEL=") + name + " gave the " + pl_kernel() + " kernel");
    return {};
#endif
}

// Runs a test's main under the kernel it asks for: reports a skip, or says
// which kernel it runs.  Returns true when the test should go on.
inline bool announce(const char* suite, const char* name) {
    const std::string why = unavailable(name);
    if (!why.empty()) {
        (void)std::printf("%s: skipped, %s\n", suite, why.c_str());
        return false;
    }
    (void)std::printf("%s: the %s kernel\n", suite, pl_kernel());
    return true;
}

}  // namespace kernels

#endif
