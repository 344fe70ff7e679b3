// Text composed without the heap: the program's texts are its failure
// messages and its explanations, and building them must not pull in
// allocation or exceptions.
#ifndef PARALLEL_LINES_TEXT_LINE_HPP
#define PARALLEL_LINES_TEXT_LINE_HPP

#include <charconv>
#include <cstddef>
#include <string_view>

namespace parallel_lines {

// Up to `room` characters; what does not fit is cut off.
template <std::size_t room>
struct text_of {
    static constexpr std::size_t capacity = room;
    char data[room];
    std::size_t size = 0;

    // Appends as much of text as fits.
    text_of& operator<<(std::string_view text) {
        const std::size_t left = capacity - size;
        const std::size_t count = text.size() < left ? text.size() : left;
        for (std::size_t i = 0; i < count; ++i) data[size + i] = text[i];
        size += count;
        return *this;
    }

    text_of& operator<<(long long number) {
        char digits[24];
        auto* const end = std::to_chars(digits, digits + sizeof digits, number).ptr;
        return *this << std::string_view(digits, static_cast<std::size_t>(end - digits));
    }

    std::string_view view() const { return {data, size}; }
};

// One line of a message.
using text_line = text_of<256>;

}  // namespace parallel_lines

#endif
