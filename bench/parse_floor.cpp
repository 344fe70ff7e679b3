// The parse floor of --batch: streams standard input in large blocks,
// splits it at blanks, tabs, commas, semicolons, bars, carriage returns and
// line feeds, and converts every token with fast_float's from_chars
// (Debian's libfast-float-dev), doing nothing else: no questions, no
// decision, no answers (it prints a count and a sum, so that nothing is
// optimized away).  Hexadecimal tokens, which fast_float does not read, go
// to std::from_chars.  A benchmark's peer, never a part of the program.
#include <unistd.h>
#include <charconv>
#include <cstdio>
#include <cstring>

#include <fast_float/fast_float.h>

namespace {

char buffer[1 << 20];

// The bytes that split tokens, as a table: one load a byte.
struct split_table {
    bool split[256] = {};
    split_table() {
        for (const char c : {' ', '\n', '\t', '\r', ',', ';', '|'}) split[static_cast<unsigned char>(c)] = true;
    }
};
const split_table table;

bool splits(char c) { return table.split[static_cast<unsigned char>(c)]; }

double convert(const char* p, const char* end) {
    double value = 0;
    const bool negative = *p == '-';
    const char* digits = negative || *p == '+' ? p + 1 : p;
    if (end - digits > 2 && digits[0] == '0' && (digits[1] | 0x20) == 'x') {
        std::from_chars(digits + 2, end, value, std::chars_format::hex);
        return negative ? -value : value;
    }
    fast_float::from_chars(digits, end, value);
    return negative ? -value : value;
}

}  // namespace

int main() {
    std::size_t kept = 0;
    long count = 0;
    double sum = 0;
    for (;;) {
        const ssize_t got = read(0, buffer + kept, sizeof buffer - kept);
        if (got < 0) return 1;
        const char* p = buffer;
        const char* const end = buffer + kept + static_cast<std::size_t>(got);
        for (;;) {
            while (p != end && splits(*p)) ++p;
            const char* q = p;
            while (q != end && !splits(*q)) ++q;
            if (p == q || (q == end && got != 0)) break;  // a number the next block may go on
            sum += convert(p, q);
            ++count;
            p = q;
        }
        kept = static_cast<std::size_t>(end - p);
        std::memmove(buffer, p, kept);
        if (got == 0) break;
    }
    std::printf("%ld numbers, sum %g\n", count, sum);
    return 0;
}
