/*
 * Turns argv into an options value in one left-to-right pass, and holds the fixed help and version
 * texts. parse_options sorts each word into operand, "--" or option; parse_long and parse_short
 * look options up in known_options and hand the match to apply, which records it. Nothing is
 * printed here: a wrong command line sets what to action::usage_error and leaves its message in
 * error. The helpers return false to end the pass at once, so the first error, or the first help
 * or version request, decides the result.
 */
#include "options.hpp"

#include <string_view>

#ifndef PARALLEL_LINES_VERSION
#error "PARALLEL_LINES_VERSION is set by the build"
#endif

namespace parallel_lines {

const char help_text[] =
    "Usage: parallel-lines [OPTION]... [X1 Y1 X2 Y2 X3 Y3 X4 Y4]\n"
    "Answer YES when the line through A = (X1, Y1) and B = (X2, Y2) is parallel\n"
    "to the line through C = (X3, Y3) and D = (X4, Y4), and NO otherwise, by\n"
    "exact rules: binary64 coordinates, differences rounded through a 64-bit\n"
    "significand, slopes compared at 64 bits with no tolerance.\n"
    "\n"
    "With no operands, the eight numbers are read from standard input; a\n"
    "UTF-8 byte-order mark before them is skipped.\n"
    "\n"
    "  -b, --batch     answer every eight numbers of standard input, one line\n"
    "                    each, until the input ends\n"
    "  -e, --explain   write the reasoning before each answer; the answer stays\n"
    "                    the last line\n"
    "  -h, --help      display this help and exit\n"
    "      --version   output version information and exit\n"
    "\n"
    "Numbers are decimal (3, -2.5, .5, 1e-3) or C hexadecimal (0x1.8p1),\n"
    "separated by white space or begun by a sign; each is rounded correctly to\n"
    "binary64.  An operand that begins with '-' and a digit or a point is a\n"
    "number; \"--\" ends the options.\n"
    "\n"
    "Exit status:\n"
    "  0  the answer was written (with --batch: every question was answered)\n"
    "  1  a question was refused, or reading or writing failed; one line on\n"
    "       standard error says why (with --batch, after every earlier answer)\n"
    "  2  the command line is wrong\n"
    "\n"
    "Messages begin \"parallel-lines: \" (with --batch, then \"question N: \").  A\n"
    "token is quoted with at most 40 characters, \\\" and \\\\ escaped, other bytes\n"
    "that are not printable ASCII as \\xHH, and \"...\" after the quote where it\n"
    "was cut.  When the reader of standard output has gone away, the program\n"
    "ends by SIGPIPE, without a message.\n"
    "\n"
    "Full documentation: man parallel-lines\n";

// The macro has to expand to a string literal, since it is joined to its neighbours at compile
// time.
const char version_text[] = "parallel-lines " PARALLEL_LINES_VERSION "\n";

namespace {

// The options, each with its short form (or none).
struct known_option {
    std::string_view name;
    // 0 where there is no short form; parse_short cannot match it, because a word of argv ends at
    // its first zero byte.
    char letter;
};

// The four names begin with different letters, so "--b" or "--v" is enough today; a new name may
// make such prefixes ambiguous.
constexpr known_option known_options[] = {
    {"batch", 'b'},
    {"explain", 'e'},
    {"help", 'h'},
    {"version", 0},
};

// Applies one option.  Returns false when it ends the parsing (help,
// version).
bool apply(options& o, const known_option& option) {
    if (option.name == "batch") {
        o.batch = true;
    } else if (option.name == "explain") {
        o.explain = true;
    } else {
        // Whatever is not matched above and is not help becomes version, so a new option needs its
        // own branch before this one.
        o.what = option.name == "help" ? action::help : action::version;
        return false;
    }
    return true;
}

// Marks the command line wrong; what is wrong goes into the returned line.
text_line& usage_error(options& o) {
    o.what = action::usage_error;
    return o.error;
}

// A long option, "--name" or "--name=value", or an unambiguous prefix of
// one.  Returns false when parsing ends.
bool parse_long(options& o, std::string_view argument) {
    const std::string_view text = argument.substr(2);
    const std::size_t equals = text.find('=');
    // Without '=', equals is npos and the name is the whole text; "--batch=1" gives "batch".
    const std::string_view name = text.substr(0, equals);
    const known_option* found = nullptr;
    for (const known_option& candidate : known_options) {
        // An exact name wins over prefix matches, so a name that begins a later, longer one stays
        // usable.
        if (candidate.name == name) {
            found = &candidate;
            break;
        }
        if (candidate.name.starts_with(name)) {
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
    // Tested after the lookup so that the message can give the full name: "--expl=1" is reported
    // as '--explain'.
    if (equals != std::string_view::npos) {
        usage_error(o) << "option '--" << found->name << "' doesn't allow an argument";
        return false;
    }
    return apply(o, *found);
}

// Short options, bundled or not: "-e", "-be".  Returns false when parsing
// ends.
bool parse_short(options& o, std::string_view argument) {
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
                // "-inf" fails at its first letter and gets the hint; "-x" is too short for it,
                // and "-ex" fails only at its second letter.
                line << "; a number that begins with '-' and a letter (such as -inf) goes after '--'";
            }
            return false;
        }
        // Letters already applied keep their effect, and those after help are not looked at:
        // "-bhx" sets batch, then help, and x raises no error.
        if (!apply(o, *found)) return false;
    }
    return true;
}

bool is_digit_or_point(char c) { return (c >= '0' && c <= '9') || c == '.'; }

}  // namespace

options parse_options(int argc, const char* const* argv) {
    options o;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // A lone "-" is an operand, as are "-2.5" and "-.5"; after "--" every word is, even a
        // second "--".
        const bool is_option =
            !options_ended && argument.size() > 1 && argument[0] == '-' && !is_digit_or_point(argument[1]);
        if (!is_option) {
            // Surplus operands are counted but not stored, which keeps the array in bounds and the
            // count exact for the message below.
            if (o.operand_count < options::question_size) o.operands[o.operand_count] = argv[i];
            ++o.operand_count;
        } else if (argument == "--") {
            // Has to come before parse_long, where the empty name would be a prefix of every
            // option and so ambiguous.
            options_ended = true;
        } else if (!(argument[1] == '-' ? parse_long(o, argument) : parse_short(o, argument))) {
            // Skips the operand checks below: "1 2 --help" asks for help and gets no complaint
            // about the count.
            return o;
        }
    }
    if (o.operand_count != 0 && o.batch) {
        usage_error(o) << "--batch reads standard input and takes no operands";
    } else if (o.operand_count != 0 && o.operand_count != options::question_size) {
        // The 8 is written out while the test uses question_size, so the two must change together.
        usage_error(o) << "expected 8 numbers as operands, got " << o.operand_count;
    }
    return o;
}

}  // namespace parallel_lines
