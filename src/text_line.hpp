// One line of text, composed without the heap: the program's only texts are
// its failure messages, and building them must not pull in allocation or
// exceptions.
#ifndef PARALLEL_LINES_TEXT_LINE_HPP
#define PARALLEL_LINES_TEXT_LINE_HPP

#include <charconv>
#include <cstddef>
#include <string_view>

namespace parallel_lines {

struct text_line {
    static constexpr std::size_t capacity = 256;
    char data[capacity];
    std::size_t size = 0;

    // Appends as much of text as fits.
    text_line& operator<<(std::string_view text) {
        const std::size_t room = capacity - size;
        const std::size_t count = text.size() < room ? text.size() : room;
        for (std::size_t i = 0; i < count; ++i) data[size + i] = text[i];
        size += count;
        return *this;
    }

    text_line& operator<<(int number) {
        char digits[16];
        auto* const end = std::to_chars(digits, digits + sizeof digits, number).ptr;
        return *this << std::string_view(digits, static_cast<std::size_t>(end - digits));
    }

    std::string_view view() const { return {data, size}; }
};

}  // namespace parallel_lines

#endif
