// Records read two ways, for the reader's test and its fuzz target: line by
// line, each line alone by read_record (the reference), and in two stages by
// read_record_lines, a given number of questions a call.  Each gives the
// numbers, the line of each question, and the refusal ("line L: why", or
// empty).
#ifndef PARALLEL_LINES_RECORDS_CHECK_HPP
#define PARALLEL_LINES_RECORDS_CHECK_HPP

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "check.hpp"
#include "reader/record_reader.hpp"

namespace records_check {

struct records_read {
    std::vector<double> numbers;
    std::vector<long long> lines;
    std::string why;

    // The same numbers (bit for bit), lines and refusal.
    bool same_as(const records_read& other) const {
        if (numbers.size() != other.numbers.size() || lines != other.lines || why != other.why) return false;
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            if (!check::same_bits(numbers[i], other.numbers[i])) return false;
        }
        return true;
    }
};

inline std::string refusal(long long line, const parallel_lines::text_line& why) {
    return "line " + std::to_string(line) + ": " + std::string(why.view());
}

inline records_read line_by_line(std::string_view text, char separator) {
    records_read read;
    parallel_lines::reader r;
    std::string scratch;
    long long line = 0;
    for (std::size_t at = 0; at < text.size(); ++line) {
        std::size_t next = text.find('\n', at);
        if (next == std::string_view::npos) next = text.size();
        parallel_lines::text_line why;
        const auto kind = parallel_lines::read_record(r, text.substr(at, next - at), separator, at == 0, scratch, why);
        if (kind == parallel_lines::record_read::refused) {
            read.why = refusal(line, why);
            break;
        }
        if (kind == parallel_lines::record_read::question) {
            read.numbers.insert(read.numbers.end(), r.values.begin(), r.values.end());
            read.lines.push_back(line);
        }
        at = next + 1;
    }
    return read;
}

inline records_read in_two_stages(std::string_view text, char separator, std::size_t room) {
    records_read read;
    parallel_lines::record_lines result;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p != end) {
        std::vector<double> questions(8 * room);
        std::vector<long long> lines(room);
        result.questions = 0;
        p = parallel_lines::read_record_lines(p, end, separator, p == text.data(),
                                              reinterpret_cast<double(*)[8]>(questions.data()), lines.data(), room,
                                              result);
        read.numbers.insert(read.numbers.end(), questions.begin(),
                            questions.begin() + static_cast<std::ptrdiff_t>(8 * result.questions));
        read.lines.insert(read.lines.end(), lines.begin(),
                          lines.begin() + static_cast<std::ptrdiff_t>(result.questions));
        if (result.refused) {
            read.why = refusal(result.lines, result.why);
            break;
        }
    }
    return read;
}

}  // namespace records_check

#endif
