// The command line: options and operands, parsed in one place.
#ifndef PARALLEL_LINES_OPTIONS_HPP
#define PARALLEL_LINES_OPTIONS_HPP

#include <vector>

#include "common/text_line.hpp"

namespace parallel_lines {

enum class action {
    answer,       // answer the question (or, with batch, every question)
    help,         // --help: the usage text
    version,      // --version
    usage_error,  // the command line is wrong: `error` says how
};

struct options {
    static constexpr int question_size = 8;

    action what = action::answer;
    bool explain = false;     // --explain: the reasoning before each answer
    bool batch = false;       // --batch: questions until the input ends
    int jobs = 0;             // --jobs: threads that read --batch's input; 0 for one a processor
    char separator = '\0';    // --separator: --batch reads records of fields it separates
    bool header = false;      // --header: --batch skips the input's first line, once checked
    bool quiet = false;       // --quiet: one question's answer as the exit status alone
    bool keep_going = false;  // --keep-going: --batch answers every question, REFUSED for a refused one
    // The question as operands, in order; none means standard input.
    int operand_count = 0;
    const char* operands[question_size] = {};
    // With --batch, the operands are the files to read, in order ("-" is
    // standard input); none means standard input.
    std::vector<const char*> files;
    text_line error;  // with usage_error: what is wrong, without the program's name
};

// Reads argv[1] to argv[argc - 1] the way GNU programs do: long options
// and unambiguous prefixes of them, bundled short options, options and
// operands in any order, and "--" to end the options.  An argument that
// begins with '-' followed by a digit or a point is a (negative) number.
// --help and --version act as soon as they are met.  An option that takes
// a value (--jobs, --separator) takes it after '=' or as the next argument,
// and a short form (-j) also from the rest of the same argument.
options parse_options(int argc, const char* const* argv);

// The texts of --help and --version.
extern const char help_text[];
extern const char version_text[];

}  // namespace parallel_lines

#endif
