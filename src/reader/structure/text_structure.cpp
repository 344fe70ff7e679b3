// Which structure finder reads text in this process (text_structure.hpp):
// the best the processor has, chosen once, at the first call.
//
// PARALLEL_LINES_STRUCTURE names the best finder the process may use, read
// at that first call: a finder this processor lacks, or that is not built
// for it, gives the best one it has below that; a name that is no finder's
// gives the portable one, the reference.  Unset or empty: no limit.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iterator>
#include <string_view>

#include "reader/structure/text_structure.hpp"

namespace parallel_lines {
namespace {

// Every finder's name, best first, whatever this platform builds.
constexpr std::string_view order_of_finders[] = {"avx2", "sse2", "neon", "portable"};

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

// The place of a finder's name in order_of_finders; the last for any other.
std::size_t place_of(std::string_view name) {
    for (std::size_t i = 0; i < std::size(order_of_finders); ++i) {
        if (name == order_of_finders[i]) return i;
    }
    return std::size(order_of_finders) - 1;
}

const structure_finder* choose() {
    std::size_t limit = 0;
#ifndef __wasm__
    const char* const wanted =
        std::getenv("PARALLEL_LINES_STRUCTURE");  // NOLINT(concurrency-mt-unsafe): read, never set
    if (wanted != nullptr && *wanted != '\0') limit = place_of(wanted);
#endif
    const auto* const found =
        std::find_if(std::begin(built_finders), std::end(built_finders),
                     [&](const structure_finder* f) { return place_of(f->name) >= limit && f->supported(); });
    return found == std::end(built_finders) ? &portable_finder : *found;
}

std::atomic<const structure_finder*> chosen{nullptr};

}  // namespace

const structure_finder& active_finder() {
    const structure_finder* f = chosen.load(std::memory_order_acquire);
    if (f == nullptr) {
        f = choose();
        chosen.store(f, std::memory_order_release);
    }
    return *f;
}

const structure_finder* built_finder(const char* name) {
    for (const structure_finder* f : built_finders) {
        if (std::string_view(f->name) == name) return f;
    }
    return nullptr;
}

}  // namespace parallel_lines
