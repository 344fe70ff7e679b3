// The parse floor of --batch: streams standard input in large blocks and
// converts every white-space-separated number with std::from_chars, doing
// nothing else (it prints a count and a sum, so that nothing is optimized
// away).  Decimal and 0x hexadecimal numbers, as in the benchmark's files.
#include <unistd.h>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace {

char buffer[1 << 20];

bool is_space(char c) { return c == ' ' || c == '\n'; }

double convert(const char* p, const char* end) {
    double value = 0;
    const bool negative = *p == '-';
    const char* digits = negative ? p + 1 : p;
    if (end - digits > 2 && digits[0] == '0' && digits[1] == 'x') {
        std::from_chars(digits + 2, end, value, std::chars_format::hex);
        return negative ? -value : value;
    }
    std::from_chars(p, end, value);
    return value;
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
            while (p != end && is_space(*p)) ++p;
            const char* q = p;
            while (q != end && !is_space(*q)) ++q;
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
