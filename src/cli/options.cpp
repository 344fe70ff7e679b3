// The command line (options.hpp): GNU-style parsing of options and
// operands, and the texts of --help and --version.  It relies on nothing but
// argv, and reports every mistake as a usage error.
#include "cli/options.hpp"

#include <algorithm>
#include <string_view>

#include "reader/record_reader.hpp"

#ifndef PARALLEL_LINES_VERSION
#error "PARALLEL_LINES_VERSION is set by the build"
#endif

namespace parallel_lines {

// The header's extern declaration gives this const array external linkage; without that include it
// would be local to this file and main could not link to it. The text states by hand what the code
// below enforces, such as the range of options that go with --batch, so a change to known_options
// or to the checks in parse_options needs one here too.
const char help_text[] =
    "Usage: parallel-lines [OPTION]... [X1 Y1 X2 Y2 X3 Y3 X4 Y4]\n"
    "  or:  parallel-lines --batch [OPTION]... [FILE]...\n"
    "Answer YES when the line through A = (X1, Y1) and B = (X2, Y2) is parallel\n"
    "to the line through C = (X3, Y3) and D = (X4, Y4), and NO otherwise, by\n"
    "exact rules: binary64 coordinates, differences rounded through a 64-bit\n"
    "significand, slopes compared at 64 bits with no tolerance.\n"
    "\n"
    "With no operands, the eight numbers are read from standard input; a\n"
    "UTF-8 byte-order mark before them is skipped.\n"
    "\n"
    "  -b, --batch     answer every eight numbers of standard input, one line\n"
    "                    each, until the input ends; or of each FILE in turn,\n"
    "                    each a whole input ('-' is standard input)\n"
    "  -e, --explain   write the reasoning before each answer; the answer stays\n"
    "                    the last line\n"
    "      --header    with --batch, skip the first line of the input, a header\n"
    "                    (refused where it holds only numbers)\n"
    "  -h, --help      display this help and exit\n"
    "  -j, --jobs=N    with --batch, read the input with N threads, at most one\n"
    "                    for each processor this process may run on (the\n"
    "                    default); the output is the same for every N\n"
    "  -k, --keep-going  with --batch, answer every question: a refused one\n"
    "                    gets the line REFUSED and its message, and the exit\n"
    "                    status is 1 at the end\n"
    "  -q, --quiet     write no answer: the exit status is 0 for YES, 1 for NO\n"
    "                    and 2 for a refusal or any other failure (as grep -q)\n"
    "      --separator=S\n"
    "                  with --batch, read records instead: one question a line,\n"
    "                    its eight numbers separated by S, one of ',', ';', '|'\n"
    "                    and a tab, written as it is, '\\t' or 'tab' (CSV:\n"
    "                    --separator=, or --separator=tab, and --header)\n"
    "      --version   output version information and exit\n"
    "\n"
    "Numbers are decimal (3, -2.5, .5, 1e-3) or hexadecimal as C writes them\n"
    "(0x1.8p1; the exponent may be left out, as strtod allows: 0x1.8, 0x10),\n"
    "separated by white space or begun by a sign; each is rounded correctly to\n"
    "binary64.  An operand that begins with '-' and a digit or a point is a\n"
    "number; \"--\" ends the options.\n"
    "\n"
    "Exit status:\n"
    "  0  the answer was written (with --batch: every question was answered)\n"
    "  1  a question was refused, reading or writing failed, or memory ran\n"
    "       out; one line on standard error says why (with --batch, after\n"
    "       every earlier answer)\n"
    "  2  the command line is wrong\n"
    "With --quiet: 0 YES, 1 NO, 2 anything else.\n"
    "\n"
    "Messages begin \"parallel-lines: \" (with --batch, then \"question N: \", or\n"
    "\"question N, line L: \" where a token or a record is at fault).  A\n"
    "token is quoted with at most 40 characters, \\\" and \\\\ escaped, other bytes\n"
    "that are not printable ASCII as \\xHH, and \"...\" after the quote where it\n"
    "was cut.  When the reader of standard output has gone away, the program\n"
    "ends by SIGPIPE, without a message.\n"
    "\n"
    "With --batch, PARALLEL_LINES_KERNEL names the best kernel to decide with:\n"
    "avx512, avx2, simd128, portable or integer; PARALLEL_LINES_STRUCTURE the\n"
    "best finder to read text with: avx2, sse2, neon or portable.  Case does\n"
    "not matter; any other name limits the run to the last of its list, with a\n"
    "note on standard error.\n"
    "\n"
    "Full documentation: man parallel-lines\n";

// PARALLEL_LINES_VERSION must expand to a string literal, since it is joined to its neighbours at
// compile time. The text ends with a newline, and main adds another before "kernel:", which leaves
// a blank line between the two parts.
const char version_text[] = "parallel-lines " PARALLEL_LINES_VERSION
                            "\n"
                            "Copyright (c) 2026 The parallel-lines developers.\n"
                            "License MIT: the MIT license <https://opensource.org/license/mit>.\n"
                            "This is free software: you are free to change and redistribute it.\n"
                            "There is NO WARRANTY, to the extent permitted by law.\n";

namespace {

// The options, each with its short form (or none), and whether it takes a
// value.
struct known_option {
    std::string_view name;
    // 0 means no short form. It never matches in parse_short, because the letters there come from
    // inside a C string, which holds no NUL.
    char letter;
    bool takes_value;
};

// An entry here is enough for an option to be recognized, but its effect is chosen by name in
// apply, where a name without a branch of its own is taken for --version.
constexpr known_option known_options[] = {
    {"batch", 'b', false}, {"explain", 'e', false}, {"header", 0, false},
    {"help", 'h', false},  {"jobs", 'j', true},     {"keep-going", 'k', false},
    {"quiet", 'q', false}, {"separator", 0, true},  {"version", 0, false},
};

// Marks the command line wrong; what is wrong goes into the returned line.
text_line& usage_error(options& o) {
    // Callers append their message to the returned line, which is not cleared first. Each path
    // therefore reports one mistake and stops, or two messages would run together.
    o.what = action::usage_error;
    return o.error;
}

// A count of jobs: a whole number from 1 on, in decimal.
bool parse_jobs(options& o, std::string_view value) {
    // The cap also protects the arithmetic: a digit is added only while jobs is at most 65536, so
    // the largest value reached is 655369, well inside an int.
    constexpr int most = 1 << 16;
    int jobs = 0;
    for (const char c : value) {
        // A bad character and a number already past the cap both reset jobs to 0, which the range
        // check below refuses. "700000" stops here at its sixth digit, while "70000" runs out of
        // digits first and is refused for being above the cap. An empty value leaves 0 and is
        // refused as well.
        if (c < '0' || c > '9' || jobs > most) {
            jobs = 0;
            break;
        }
        jobs = jobs * 10 + (c - '0');
    }
    if (jobs < 1 || jobs > most) {
        usage_error(o) << "invalid number of jobs: '" << value << "' (expected a whole number from 1 to " << most
                       << ")";
        return false;
    }
    // Never 0 here, so parse_options can read 0 as "--jobs was not given".
    o.jobs = jobs;
    return true;
}

// Whether text is `word` in any case.
bool is_word(std::string_view text, std::string_view word) {
    // The sizes are compared first because std::equal takes its length from text alone and would
    // read past a shorter word. Only text is lowered, so word must be given in lower case: "TAB"
    // matches "tab".
    return text.size() == word.size() && std::equal(text.begin(), text.end(), word.begin(), [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
           });
}

// A separator of records' fields: one byte of those record_reader.hpp
// names.  A tab may also be written as a shell makes it hard to type one:
// "\t" (as '\t' in quotes gives it) or the word "tab".
bool parse_separator(options& o, std::string_view value) {
    // Both spellings become the one tab byte before the length check, which would otherwise refuse
    // them for having two or three characters.
    if (value == "\\t" || is_word(value, "tab")) value = "\t";
    if (value.size() != 1 || !is_record_separator(value[0])) {
        usage_error(o) << "invalid separator: '" << value
                       << "' (expected one of ',', ';', '|' and a tab, written as a tab, '\\t' or 'tab')";
        return false;
    }
    o.separator = value[0];
    return true;
}

// Applies one option, with its value when it takes one.  Returns false
// when it ends the parsing (help, version, an error).
bool apply(options& o, const known_option& option, std::string_view value) {
    if (option.name == "batch") {
        o.batch = true;
    } else if (option.name == "explain") {
        o.explain = true;
    } else if (option.name == "header") {
        o.header = true;
    } else if (option.name == "quiet") {
        o.quiet = true;
    } else if (option.name == "keep-going") {
        o.keep_going = true;
    } else if (option.name == "jobs") {
        return parse_jobs(o, value);
    } else if (option.name == "separator") {
        return parse_separator(o, value);
    } else {
        // The names left are help and version. Returning false makes parse_options return at once,
        // so later arguments are not looked at.
        o.what = option.name == "help" ? action::help : action::version;
        return false;
    }
    return true;
}

// The arguments, and the one being parsed.
struct argument_list {
    int count;
    const char* const* values;
    // An index into values, shared with the loop in parse_options. For "-j 2" at index 1,
    // next_value moves it to 2, and the loop's own step then goes on to 3, so the value is not
    // parsed again as an operand.
    int at;

    // The next argument, as an option's value; false when there is none.
    bool next_value(std::string_view& value) {
        if (at + 1 >= count) return false;
        // The next argument is taken whatever it looks like: in "-j --batch", "--batch" becomes
        // the value and is refused as a number of jobs.
        value = values[++at];
        return true;
    }
};

// A long option, "--name", "--name=value" or "--name value", or an
// unambiguous prefix of one.  Returns false when parsing ends.
bool parse_long(options& o, std::string_view argument, argument_list& arguments) {
    const std::string_view text = argument.substr(2);
    const std::size_t equals = text.find('=');
    // Without '=', equals is npos and the name is the whole text. With several, the first one
    // splits: "--separator==" has the value "=".
    const std::string_view name = text.substr(0, equals);
    const known_option* found = nullptr;
    for (const known_option& candidate : known_options) {
        // An exact name replaces a prefix match found earlier and ends the search, so an option
        // stays reachable even if a longer name that begins with it stands before it in the table.
        if (candidate.name == name) {
            found = &candidate;
            break;
        }
        if (candidate.name.starts_with(name)) {
            // A second name with the same beginning: "--he" fits header and help and is refused,
            // while "--hel" fits help alone.
            if (found != nullptr) {
                usage_error(o) << "option '" << argument << "' is ambiguous";
                return false;
            }
            found = &candidate;
        }
    }
    if (found == nullptr) {
        usage_error(o) << "unrecognized option '" << argument << "'";
        return false;
    }
    std::string_view value;
    if (equals != std::string_view::npos) {
        // Tested on the presence of '=', not on the value, so "--batch=" is refused too.
        if (!found->takes_value) {
            usage_error(o) << "option '--" << found->name << "' doesn't allow an argument";
            return false;
        }
        value = text.substr(equals + 1);
    } else if (found->takes_value && !arguments.next_value(value)) {
        usage_error(o) << "option '--" << found->name << "' requires an argument";
        return false;
    }
    return apply(o, *found, value);
}

// Short options, bundled or not: "-e", "-be", "-j2", "-bj 2".  Returns false
// when parsing ends.
bool parse_short(options& o, std::string_view argument, argument_list& arguments) {
    // Starts after the '-'. Options earlier in a bundle have already been applied when a later
    // letter turns out to be wrong, which does no harm because the usage error ends the parsing.
    for (std::size_t at = 1; at < argument.size(); ++at) {
        const char letter = argument[at];
        const known_option* found = nullptr;
        for (const known_option& candidate : known_options) {
            if (candidate.letter == letter) found = &candidate;
        }
        if (found == nullptr) {
            text_line& line = usage_error(o) << "invalid option -- '" << std::string_view(&letter, 1) << "'";
            // A word of which not even the first letter is an option is
            // most likely a negative number or word meant as an operand.
            if (at == 1 && argument.size() > 2) {
                line << "; a number that begins with '-' and a letter (such as -inf) goes after '--'";
            }
            return false;
        }
        if (found->takes_value) {
            // The rest of the argument is the value, so an option that takes one ends its bundle:
            // "-j2b" asks for "2b" jobs and is refused, where "-bj2" works. Only when nothing
            // follows the letter is the next argument used.
            std::string_view value = argument.substr(at + 1);
            if (value.empty() && !arguments.next_value(value)) {
                usage_error(o) << "option requires an argument -- '" << std::string_view(&letter, 1) << "'";
                return false;
            }
            return apply(o, *found, value);
        }
        if (!apply(o, *found, {})) return false;
    }
    return true;
}

// Keeps "-5" and "-.5" from being read as bundles of short options. It also means that a digit
// could not serve as the first letter of one.
bool is_digit_or_point(char c) { return (c >= '0' && c <= '9') || c == '.'; }

}  // namespace

options parse_options(int argc, const char* const* argv) {
    options o;
    bool options_ended = false;
    argument_list arguments{argc, argv, 1};
    for (; arguments.at < argc; ++arguments.at) {
        const char* const text = argv[arguments.at];
        const std::string_view argument = text;
        // A lone "-" is too short to be an option and counts as an operand, which lets it name
        // standard input among the files. Once "--" has been met, everything is an operand.
        const bool is_option =
            !options_ended && argument.size() > 1 && argument[0] == '-' && !is_digit_or_point(argument[1]);
        if (!is_option) {
            // Operands past the eighth are counted but not stored: the array stays within bounds
            // and the message below can give the true number.
            if (o.operand_count < options::question_size) o.operands[o.operand_count] = text;
            ++o.operand_count;
            // Kept in both lists because --batch may still come later on the command line; the one
            // that does not apply is emptied after the loop. Both hold argv's own pointers, so
            // argv must outlive the options.
            o.files.push_back(text);
        } else if (argument == "--") {
            options_ended = true;
        } else if (!(argument[1] == '-' ? parse_long(o, argument, arguments) : parse_short(o, argument, arguments))) {
            // Help, version or a usage error: the checks below are skipped, so "--help --quiet
            // --batch" still shows the help and an error already written gets no second message.
            return o;
        }
    }
    if (o.batch) {
        o.operand_count = 0;  // files, not a question
    } else {
        o.files.clear();
    }
    // These checks wait until the whole line is parsed, so "-j2 -b" is as good as "-b -j2". The
    // chain stops at the first that fails, giving one message: with --quiet, --batch and --explain
    // together, the complaint is about --batch.
    if (o.operand_count != 0 && o.operand_count != options::question_size) {
        usage_error(o) << "expected 8 numbers as operands, got " << o.operand_count;
    } else if (o.jobs != 0 && !o.batch) {
        usage_error(o) << "--jobs goes with --batch";
    } else if (o.separator != '\0' && !o.batch) {
        usage_error(o) << "--separator goes with --batch";
    } else if (o.header && !o.batch) {
        usage_error(o) << "--header goes with --batch";
    } else if (o.keep_going && !o.batch) {
        usage_error(o) << "--keep-going goes with --batch";
    } else if (o.quiet && o.batch) {
        usage_error(o) << "--quiet answers one question, not --batch";
    } else if (o.quiet && o.explain) {
        usage_error(o) << "--quiet writes nothing, so it does not go with --explain";
    }
    return o;
}

}  // namespace parallel_lines
