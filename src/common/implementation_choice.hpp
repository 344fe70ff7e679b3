// The one rule by which a stage that has an implementation per instruction
// set (the decision kernels, the structure finders with their reading loops)
// picks the one this process runs, and by which a variable of the
// environment caps that pick:
//
//   unset or empty   no cap: the best implementation the processor has;
//   a name           in any case ("AVX2" is "avx2"): the best the processor
//                    has at or below that place in the order of names, which
//                    is best first and the same on every platform (a name
//                    this platform does not build is still a place);
//   any other name   the reference, the last of the order, which every
//                    platform builds; the program says so in a note on
//                    standard error (see unknown_cap_note), since a typo
//                    would otherwise cost speed without a word.
//
// The pick is made once, at the first call that needs it, from whichever
// thread; threads that race to it pick alike.  WebAssembly modules take no
// environment: there the best the module was built with.
#ifndef PARALLEL_LINES_IMPLEMENTATION_CHOICE_HPP
#define PARALLEL_LINES_IMPLEMENTATION_CHOICE_HPP

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <iterator>

#include "common/text_line.hpp"

namespace parallel_lines {

// The names of a stage's implementations, best first, and the variable that
// caps the pick among them.
struct implementation_order {
    const char* variable;      // e.g. "PARALLEL_LINES_KERNEL"
    const char* what;          // what one implementation is called: "kernel"
    const char* const* names;  // best first; the last is the reference
    std::size_t count;
};

// Names compare without regard to the case of ASCII letters.
inline bool same_implementation_name(const char* a, const char* b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (lower(*a) != lower(*b)) return false;
    }
    return *a == *b;
}

// The place of `name` in the order; count where it is no implementation's.
inline std::size_t place_in(const implementation_order& order, const char* name) {
    for (std::size_t i = 0; i < order.count; ++i) {
        if (same_implementation_name(name, order.names[i])) return i;
    }
    return order.count;
}

// The variable's value; null where it is unset or empty (no cap), and on
// WebAssembly.
inline const char* cap_of(const implementation_order& order) {
#ifndef __wasm__
    const char* const wanted = std::getenv(order.variable);  // NOLINT(concurrency-mt-unsafe): read, never set
    if (wanted != nullptr && *wanted != '\0') return wanted;
#else
    (void)order;
#endif
    return nullptr;
}

// The variable's value where it names no implementation; null otherwise.
inline const char* unknown_cap(const implementation_order& order) {
    const char* const wanted = cap_of(order);
    return wanted != nullptr && place_in(order, wanted) == order.count ? wanted : nullptr;
}

// The pick: the first of `built` (best first; each with a `name` and a
// `supported()`) at or below the cap that the processor supports; the
// reference where the cap names nothing or none is supported.
template <class implementation, std::size_t built_count>
const implementation* choose_implementation(const implementation_order& order,
                                            const implementation* const (&built)[built_count],
                                            const implementation* reference) {
    std::size_t limit = 0;
    if (const char* const wanted = cap_of(order)) {
        limit = place_in(order, wanted);
        if (limit == order.count) return reference;
    }
    const auto* const found = std::find_if(std::begin(built), std::end(built), [&](const implementation* candidate) {
        return place_in(order, candidate->name) >= limit && candidate->supported();
    });
    return found == std::end(built) ? reference : *found;
}

// The implementation of that name built here (any case), whether or not the
// processor has its instructions; null when there is none.
template <class implementation, std::size_t built_count>
const implementation* built_implementation(const implementation* const (&built)[built_count], const char* name) {
    const auto* const found = std::find_if(std::begin(built), std::end(built), [&](const implementation* candidate) {
        return same_implementation_name(name, candidate->name);
    });
    return found == std::end(built) ? nullptr : *found;
}

// "note: PARALLEL_LINES_KERNEL names no kernel (avx512, avx2, simd128,
// portable or integer), so it limits the choice to integer", the note the
// program writes once where unknown_cap is not null.
template <std::size_t room>
void write_unknown_cap_note(const implementation_order& order, text_of<room>& text) {
    text << "note: " << order.variable << " names no " << order.what << " (";
    for (std::size_t i = 0; i < order.count; ++i) {
        text << order.names[i];
        if (i + 2 < order.count) text << ", ";
        if (i + 2 == order.count) text << " or ";
    }
    text << "), so it limits the choice to " << order.names[order.count - 1];
}

}  // namespace parallel_lines

#endif
