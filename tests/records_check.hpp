// Records read two ways, for the reader's tests and its fuzz target: line by
// line, each line alone by read_record (the reference), and in two stages by
// read_record_lines, a given number of questions a call.  Each gives the
// numbers, the line of each question, and the refusal ("line L: why", or
// empty).  And a generator of record texts of every shape.
#ifndef PARALLEL_LINES_RECORDS_CHECK_HPP
#define PARALLEL_LINES_RECORDS_CHECK_HPP

#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "check.hpp"
#include "pipeline/batch_pipeline.hpp"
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

// A text of records: plain lines around lines of other shapes, each with
// one unusual thing at one place, and enough plain text after it (the loop
// of plain records looks about 480 bytes ahead) for the loops to meet it.
// What the batch pipeline gives for records, as read above: the numbers,
// the line of each (from 0) and, set by the caller from the outcome, the
// refusal.
class pipeline_records final : public parallel_lines::question_sink {
  public:
    bool take(const double (*questions)[8], std::size_t count, long long /*first*/) override {
        for (std::size_t i = 0; i < count; ++i) {
            got.numbers.insert(got.numbers.end(), questions[i], questions[i] + 8);
            got.lines.push_back(lines_ == nullptr ? -1 : lines_[i] - 1);  // from 0, as line_by_line counts
        }
        return true;
    }
    void number_lines(const long long* lines) override { lines_ = lines; }
    // The refusal the pipeline ended with, where it did.
    void end_with(const parallel_lines::batch_outcome& end) {
        if (end.how == parallel_lines::batch_end::refused) got.why = refusal(end.line - 1, end.why);
    }
    records_read got;

  private:
    const long long* lines_ = nullptr;
};

// Records in memory through the pipeline, on `jobs` threads in blocks of
// `block` bytes.
inline records_read through_pipeline(std::string_view text, char separator, int jobs, std::size_t block) {
    pipeline_records sink;
    parallel_lines::pipeline_settings settings;
    settings.jobs = jobs;
    settings.block_size = block;
    settings.separator = separator;
    sink.end_with(parallel_lines::run_batch_pipeline(text.data(), text.data() + text.size(), sink, settings));
    return sink.got;
}

inline std::string generated_records(std::mt19937_64& rng, char separator) {
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    const std::string sep(1, separator);
    static const char* const numbers[] = {"0",
                                          "-7",
                                          "12345",
                                          "-0.25",
                                          "3.",
                                          ".5",
                                          "1e5",
                                          "2.5E-3",
                                          "-1e+2",
                                          "123456789012345678",
                                          "0.1000000000000000055511151231257827"};
    // Bytes that may stand where a field or a line ends, or begins.
    static const char* const odd[] = {" ",    "\t",   "\v", "\f",
                                      "\r",   "\r\r", "  ", "x",
                                      "+",    "-",    ".",  "e",
                                      "e+",   "1e",   "0x", "\xef\xbb\xbf",
                                      "\xef", "\"",   "'",  std::string_view("\0", 1).data(),
                                      "\x80", ",",    ";",  "|",
                                      "\t\t", "#"};
    const auto plain_line = [&] {
        std::string line;
        for (int i = 0; i < 8; ++i) line += (i == 0 ? "" : sep) + std::string(numbers[pick(std::size(numbers))]);
        return line + "\n";
    };
    std::string text;
    if (pick(8) == 0) text += "\xef\xbb\xbf";
    for (std::size_t i = pick(20); i > 0; --i) text += plain_line();
    for (std::size_t unusual = 1 + pick(3); unusual > 0; --unusual) {
        std::vector<std::string> fields(8);
        for (std::string& f : fields) f = numbers[pick(std::size(numbers))];
        std::string extra = odd[pick(std::size(odd))];
        if (extra.empty()) extra.assign(1, '\0');
        const std::size_t field = pick(8);
        switch (pick(7)) {
            case 0:
                fields[field] = extra + fields[field];
                break;
            case 1:
                fields[field] += extra;
                break;
            case 2:
                fields[field] += std::string(90 + pick(120), ' ');  // blanks past the conversion's reach
                break;
            case 3:
                fields[field] = extra;
                break;
            case 4:
                fields.erase(fields.begin() + static_cast<std::ptrdiff_t>(field));
                break;
            case 5:
                fields.push_back(extra);
                break;
            default:
                fields[field].clear();
        }
        std::string line;
        for (std::size_t i = 0; i < fields.size(); ++i) line += (i == 0 ? "" : sep) + fields[i];
        static const char* const ends[] = {"\n", "\r\n", " \n", "\t\n", "\r\r\n", "\n\n", "\n \n"};
        text += line + ends[pick(std::size(ends))];
        for (std::size_t i = pick(40); i > 0; --i) text += plain_line();
    }
    switch (pick(4)) {
        case 0:
            text.pop_back();  // the last line without its line feed
            break;
        case 1:
            text += std::string(pick(300), ' ') + sep;  // blanks and a separator at the very end
            break;
        default:
            break;
    }
    return text;
}

}  // namespace records_check

#endif
