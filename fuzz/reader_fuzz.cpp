// Fuzz target for the reader: arbitrary bytes as standard input.
//
// The first byte chooses the size of the pieces the rest is fed in, so that
// numbers are cut at every place.  The input lies in a buffer of exactly its
// size, so AddressSanitizer catches any read past it.  The reader must stop
// inside each piece, give a one-line message for every failure, and, when it
// accepts eight numbers, each must be bit for bit what strtod reads from the
// same text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "check.hpp"
#include "reader.hpp"

namespace {

[[noreturn]] void fail(const char* what, const std::string& text) {
    (void)std::fprintf(stderr, "reader_fuzz: %s\n  input: %s\n", what, text.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = data[0] % 16 + 1;
    const std::vector<char> input(data + 1, data + size);
    const std::string shown(input.begin(), input.end());

    parallel_lines::reader r;
    parallel_lines::start_reading(r);
    std::size_t consumed = 0;
    for (std::size_t from = 0; from < input.size() && r.state == parallel_lines::reading::in_progress;) {
        const std::size_t to = from + piece < input.size() ? from + piece : input.size();
        const char* begin = input.data() + from;
        const char* stop = parallel_lines::read_numbers(r, begin, input.data() + to);
        if (stop < begin || stop > input.data() + to) fail("stopped outside its piece", shown);
        consumed += static_cast<std::size_t>(stop - begin);
        from = to;
    }
    parallel_lines::finish_reading(r);

    if (r.state != parallel_lines::reading::complete) {
        parallel_lines::text_line line;
        parallel_lines::describe_failure(r, line);
        const std::string message(line.view());
        if (message.empty() || message.find('\n') != std::string::npos) fail("bad message", shown + " -> " + message);
        return 0;
    }

    const std::string text(input.data(), consumed);
    const char* p = text.c_str();
    for (std::size_t i = 0; i < 8; ++i) {
        char* end = nullptr;
        const double expected = std::strtod(p, &end);
        if (end == p || !check::same_bits(expected, r.values[i])) {
            fail("differs from strtod", shown + " -> number " + std::to_string(i + 1) + " read as " +
                                            check::hex(r.values[i]) + ", strtod " + check::hex(expected));
        }
        p = end;
    }
    return 0;
}
