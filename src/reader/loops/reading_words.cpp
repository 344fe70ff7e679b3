// The reading loops (reading_loops.inc) with the conversion of
// decimal_conversion.hpp: decimal digits eight to a word, or sixteen to an
// SSE2 vector on x86-64, as every processor of the platform reads them.
// The loops of every structure finder but AVX2's.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "common/compiler_directives.hpp"
#include "reader/conversion/decimal_conversion.hpp"
#include "reader/conversion/short_numbers.hpp"
#include "reader/loops/reading_loops.hpp"
#include "reader/structure/text_structure.hpp"

namespace parallel_lines::words {
namespace {

struct conversion {
    static constexpr bool slower_on_short_integers = true;
    using for_decimals = conversion;
    using setting = conversion_setting;
    static setting prepare() { return {in_registers({}), division_rounds_to_nearest()}; }
    template <bool rest_inline = true>
    [[gnu::always_inline]] static const char* convert(const char* s, double& value, const token_ends& ends,
                                                      const setting& c) {
        return convert_decimal<rest_inline>(s, value, ends, c);
    }
};

}  // namespace

#include "reader/loops/reading_loops.inc"

}  // namespace parallel_lines::words

namespace parallel_lines {

const reading_loops word_loops = words::loops_of_this_conversion;

}  // namespace parallel_lines
