// Which structure finder, with its reading loops, reads text in this
// process (text_structure.hpp): the best the processor has, chosen once, at
// the first call; PARALLEL_LINES_STRUCTURE caps the choice by the rule of
// implementation_choice.hpp, the portable finder being the reference.
#include <atomic>
#include <iterator>

#include "common/implementation_choice.hpp"
#include "reader/structure/text_structure.hpp"

namespace parallel_lines {
namespace {

// Every finder's name, best first, whatever this platform builds.
constexpr const char* order_of_finders[] = {"avx2", "sse2", "neon", "portable"};

// The finders this platform builds, best first.
const structure_finder* const built_finders[] = {
#ifdef PARALLEL_LINES_X86_64_FEATURES
    &avx2_finder,
    &sse2_finder,
#endif
#ifdef PARALLEL_LINES_NEON_FINDER
    &neon_finder,
#endif
    &portable_finder,
};

std::atomic<const structure_finder*> chosen{nullptr};

}  // namespace

const implementation_order finder_order = {"PARALLEL_LINES_STRUCTURE", "structure finder", order_of_finders,
                                           std::size(order_of_finders)};

const structure_finder& active_finder() {
    const structure_finder* f = chosen.load(std::memory_order_acquire);
    if (f == nullptr) {
        f = choose_implementation(finder_order, built_finders, &portable_finder);
        chosen.store(f, std::memory_order_release);
    }
    return *f;
}

const structure_finder* built_finder(const char* name) { return built_implementation(built_finders, name); }

}  // namespace parallel_lines
