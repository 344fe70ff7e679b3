"""The table of questions the program is tested on, with what it must
write: shared by the end-to-end test (end_to_end.py), which runs the program
on each, and by the Python package's tests, which read the same texts with
its reader.

cases(newline) gives the table with the program's line ends: "\r\n" for a
Windows build, "\n" elsewhere.
"""
import decimal
import re
from fractions import Fraction

KERNELS = "(avx512|avx2|simd128|portable|integer)"
two_30, two_40 = 2**30, 2**40


def exact(value):
    """The exact decimal text of a dyadic rational."""
    with decimal.localcontext() as context:
        context.prec = 2000
        return format(decimal.Decimal(value.numerator) / decimal.Decimal(value.denominator), "f")


# Decimal text that only correct rounding reads right.  Each question's
# answer turns on one x-coordinate: x2 = 1 makes AB parallel to CD = (1, 1);
# a zero x2 makes AB vertical, like CD = (0, 1).
ONE_MIDPOINT = exact(1 + Fraction(1, 2**53))           # ties to 1
ZERO_MIDPOINT = exact(Fraction(1, 2**1075))            # ties to 0
LONG = ONE_MIDPOINT + "0" * (700 - len(ONE_MIDPOINT)) + "1"  # 700 digits, just above: rounds up

QUESTION_AS_OPERANDS = ["0", "0", "3", "1", "0", "0", "6", "2"]


class Output:
    """Standard output that passes a test, status 0 and nothing on standard
    error: for texts checked by what they hold rather than in full."""

    def __init__(self, what, test):
        self.what, self.test = what, test

    def __eq__(self, got):
        out, status, err = got
        return status == 0 and err == "" and self.test(out)

    def __repr__(self):
        return f"(output that {self.what}, 0, '')"


def refusal(message, newline="\n"):
    """A refusal: nothing on standard output, status 1, and exactly this line
    on standard error."""
    return ("", 1, "parallel-lines: " + message + newline)


def cases(NEWLINE="\n"):
    """(what it shows, arguments, standard input,
        (standard output, status, standard error)), the texts in latin-1."""
    def refused(message):
        return refusal(message, NEWLINE)

    YES = ("YES" + NEWLINE, 0, "")
    NO = ("NO" + NEWLINE, 0, "")

    def usage(message):
        """A usage error: nothing on standard output, status 2, the message and
        a pointer to --help on standard error."""
        return ("", 2, "parallel-lines: " + message + NEWLINE + "Try 'parallel-lines --help'." + NEWLINE)

    def help_text_complete(out):
        return out.startswith("Usage: parallel-lines ") and all(
            word in out for word in ("--batch", "--explain", "--header", "--help", "--jobs", "--keep-going", "--quiet", "--separator", "--version", "0x1.8p1",
                                     "Exit status", "man parallel-lines"))


    # (what it shows, arguments, standard input,
    #  (standard output, status, standard error))
    CASES = [
        # The rules, with the examples that matter.
        ("equal slopes 1/3 and 2/6", [], "0 0 3 1 0 0 6 2\n", YES),
        ("different slopes", [], "0 0 1 2 0 0 2 1\n", NO),
        ("two vertical lines", [], "1 1 1 5 2 2 2 -3\n", YES),
        ("vertical and horizontal", [], "1 2 1 7 0 0 4 0\n", NO),
        ("two single points", [], "0 0 0 0 3 3 3 3\n", YES),
        ("a point and a vertical line", [], "2 2 2 2 5 1 5 9\n", YES),
        ("a point and a sloped line", [], "0 0 0 0 1 1 2 2\n", NO),
        ("coinciding lines", [], "0 0 1 1 2 2 3 3\n", YES),
        ("-0 makes a zero x-difference", [], "0 0 -0 5 1 1 1 7\n", YES),
        ("a subnormal x-difference is not zero", [], "0 0 5e-324 0 0 0 0 1\n", NO),
        ("no tolerance", [], "0 0 1e15 1e15 0 0 1e15 1000000000000001\n", NO),
        ("equal in binary64, unequal at 64 bits", [],
         f"0 0 {two_30 + 1} {two_30 + 3} 0 0 {two_30 + 5} {two_30 + 7}\n", NO),
        ("unequal exactly, equal at 64 bits", [],
         f"0 0 {two_40 + 1} {two_40 + 3} 0 0 {two_40 + 5} {two_40 + 7}\n", YES),
        # x2 - x1 is 1 + 2^-53 + 2^-80 exactly: 1 + 2^-53 at 64 bits, which ties
        # to 1 in binary64, where a plain subtraction would give 1 + 2^-52.
        ("a difference rounded twice", [], "-0x1.0000002p-53 0 1 1 0 0 1 1\n", YES),
        # Correct rounding of long decimal text.
        ("the midpoint above 1 ties to 1", [], f"0 0 {ONE_MIDPOINT} 1 0 0 1 1\n", YES),
        ("one more digit 1 rounds it up", [], f"0 0 {ONE_MIDPOINT}1 1 0 0 1 1\n", NO),
        ("700 digits just above the midpoint", [], f"0 0 {LONG} 1 0 0 1 1\n", NO),
        ("half the least subnormal ties to 0", [], f"0 0 {ZERO_MIDPOINT} 5 0 0 0 1\n", YES),
        ("just above it is the least subnormal", [], f"0 0 {ZERO_MIDPOINT}1 5 0 0 0 1\n", NO),
        # Layouts and what follows the eighth number.
        ("tabs", [], "0\t0\t3\t1\t0\t0\t6\t2\n", YES),
        ("one number per line", [], "0\n0\n3\n1\n0\n0\n6\n2\n", YES),
        ("CRLF line ends", [], "0 0 3 1\r\n0 0 6 2\r\n", YES),
        ("no final line feed", [], "0 0 3 1 0 0 6 2", YES),
        ("leading white space", [], " \t\n\v\f\r0 0 3 1 0 0 6 2", YES),
        ("trailing text is ignored", [], "0 0 3 1 0 0 6 2 and then some words\n", YES),
        ("a ninth number is ignored", [], "0 0 3 1 0 0 6 2 9\n", YES),
        ("signs separate numbers", [], "0 0 3 1 0 0 6 2-5\n", YES),
        ("numbers run together by signs", [], "0-0+3+1 0-0+6+2\n", YES),
        # Number forms.
        ("signs, points and exponents", [], "+0 -0. .3e1 1.0 0e5 0.0 6000e-3 +2.\n", YES),
        ("hexadecimal", [], "0x0 0X0 0x1.8p1 0x1p0 0 0 0x6 0x.8p2\n", YES),
        ("long decimal text", [], "0 0 3 1 0 0 6 " + "2." + "0" * 5000 + "\n", YES),
        # Refusals.
        ("empty input", [], "", refused("expected 8 numbers, the input ended after 0")),
        ("too few numbers", [], "0 0 3 1 0\n", refused("expected 8 numbers, the input ended after 5")),
        ("a word", [], "0 0 3 one 0 0 6 2\n", refused('number 4 (y2): "one" is not a number')),
        ("a decimal comma", [], "0 0 3,5 1 0 0 6 2\n", refused('number 3 (x2): "3,5" is not a number')),
        ("a word glued to the eighth number", [], "0 0 3 1 0 0 6 2x\n", refused('number 8 (y4): "2x" is not a number')),
        ("control bytes are escaped", [], "0 0 3\x01\xc3\xa9 1 0 0 6 2\n",
         refused('number 3 (x2): "3\\x01\\xc3\\xa9" is not a number')),
        ("a long token is cut", [], "0 " + "9" * 30 + "z" * 100 + "\n",
         refused('number 2 (y1): "' + "9" * 30 + "z" * 10 + '"... is not a number')),
        ("infinity", [], "0 0 inf 1 0 0 6 2\n", refused('number 3 (x2): "inf" is not a finite binary64 number')),
        ("NaN", [], "0 0 3 1 0 0 6 -nan\n", refused('number 8 (y4): "-nan" is not a finite binary64 number')),
        ("beyond binary64", [], "0 0 3 1 1e400 0 6 2\n", refused('number 5 (x3): "1e400" is not a finite binary64 number')),
        ("a difference beyond binary64", [], "-1e308 0 1e308 1 0 0 6 2\n",
         refused("the difference x2 - x1 is beyond the binary64 range")),
        ("a y-difference beyond binary64 on a vertical line", [], "0 0 0 1 0 -1.7e308 0 1.7e308\n",
         refused("the difference y4 - y3 is beyond the binary64 range")),
        ("a byte-order mark before the question", [], "\xef\xbb\xbf0 0 3 1 0 0 6 2\n", YES),
        ("a byte-order mark later is not a number", [], "0 \xef\xbb\xbf0 3 1 0 0 6 2\n",
         refused('number 2 (y1): "\\xef\\xbb\\xbf0" is not a number')),
        # The command line.
        ("help", ["--help"], "", Output("names every option", help_text_complete)),
        ("help, short", ["-h", "--no-such-option"], "", Output("names every option", help_text_complete)),
        ("version", ["--version"], "", Output("is the version, the license, the kernel and the finder, as GNU programs write them",
            lambda out: re.fullmatch(
                NEWLINE.join([r"parallel-lines \d+\.\d+\.\d+", r"Copyright \(c\) \d{4} The parallel-lines developers\.",
                              r"License MIT: the MIT license <https://opensource\.org/license/mit>\.",
                              r"This is free software: you are free to change and redistribute it\.",
                              r"There is NO WARRANTY, to the extent permitted by law\.", "",
                              "kernel: " + KERNELS, "structure: (avx2|sse2|neon|portable)", ""]), out) is not None)),
        ("a question as operands", QUESTION_AS_OPERANDS, "1 2 3\n", YES),
        ("negative and hexadecimal operands", ["1", "1", "1", "5", "2", "2", "2", "-3"], "", YES),
        ("operands in every form", ["-0x1p0", "-.5", "0x1.8p1", "1e0", "-1", "-0.5", "0X.Cp2", "1.0e0"], "", YES),
        ("options among the operands", ["0", "0", "3", "--explain", "1", "0", "0", "6", "2"], "",
         Output("ends with the answer", lambda out: out.endswith(NEWLINE + "YES" + NEWLINE))),
        ("-- ends the options", ["--", "-1", "0", "1", "1", "-1", "0", "1", "1"], "", YES),
        ("an option after --", ["--", "-e", "0", "3", "1", "0", "0", "6", "2"], "",
         refused('number 1 (x1): "-e" is not a number')),
        ("a bad operand", ["0", "0", "3", "1", "0", "0", "6", "2x"], "", refused('number 8 (y4): "2x" is not a number')),
        ("an operand of two numbers", ["0", "0", "3", "1", "0", "0", "6", "2 5"], "",
         refused('number 8 (y4): "2 5" is not a number')),
        ("an infinite operand after --", ["--", "0", "0", "3", "1", "0", "0", "6", "-inf"], "",
         refused('number 8 (y4): "-inf" is not a finite binary64 number')),
        ("an overflowing difference from operands", ["-1e308", "0", "1e308", "1", "0", "0", "6", "2"], "",
         refused("the difference x2 - x1 is beyond the binary64 range")),
        # Usage errors.
        ("too few operands", ["0", "0", "3"], "", usage("expected 8 numbers as operands, got 3")),
        ("too many operands", QUESTION_AS_OPERANDS + ["9"], "", usage("expected 8 numbers as operands, got 9")),
        ("an unknown option", ["--frobnicate"], "", usage("unrecognized option '--frobnicate'")),
        ("an unknown short option", ["-bx"], "", usage("invalid option -- 'x'")),
        ("a long option with a value", ["--explain=yes"], "", usage("option '--explain' doesn't allow an argument")),
        # (A word whose first letter is no option gets a hint; a bundle of
        # options with a wrong letter in it, or a single letter, does not.)
        ("a negative word among the operands", ["1", "2", "3", "4", "-inf", "6", "7", "8"], "",
         usage("invalid option -- 'i'; a number that begins with '-' and a letter (such as -inf) goes after '--'")),
        ("a signed word", ["-x1"], "",
         usage("invalid option -- 'x'; a number that begins with '-' and a letter (such as -inf) goes after '--'")),
        ("a single unknown letter", ["-y"], "", usage("invalid option -- 'y'")),
        ("an empty long option name is ambiguous", ["--=x"], "", usage("option '--=x' is ambiguous")),
        ("batch: its operands are files", ["--batch", "no-such-file"], "0 0 3 1 0 0 6 2\n",
         ("", 1, "parallel-lines: no-such-file: No such file or directory" + NEWLINE)),
        ("jobs without batch", ["--jobs=2"], "0 0 3 1 0 0 6 2\n", usage("--jobs goes with --batch")),
        ("jobs: zero", ["-b", "--jobs=0"], "", usage(
            "invalid number of jobs: '0' (expected a whole number from 1 to 65536)")),
        ("jobs: negative", ["-bj", "-2"], "", usage(
            "invalid number of jobs: '-2' (expected a whole number from 1 to 65536)")),
        ("jobs: not a number", ["--batch", "--jobs", "two"], "", usage(
            "invalid number of jobs: 'two' (expected a whole number from 1 to 65536)")),
        ("jobs: too many", ["--batch", "-j99999999999"], "", usage(
            "invalid number of jobs: '99999999999' (expected a whole number from 1 to 65536)")),
        ("jobs without its value", ["--batch", "--jobs"], "", usage("option '--jobs' requires an argument")),
        ("-j without its value", ["-bj"], "", usage("option requires an argument -- 'j'")),
        ("jobs: a value, then a bundled option", ["-j2", "-b"], "0 0 3 1 0 0 6 2\n", YES),
        ("jobs: the value as the next argument", ["--batch", "--jobs", "3"], "0 0 3 1 0 0 6 2\n", YES),
        # --separator: records, one question a line (the messages are tested
        # against Python's reader of records, which is the same reader).
        ("records: CR LF, blanks around fields, a blank line", ["--batch", "--separator=,"],
         "0, 0,3,1,0,0,6,2\r\n\n1,2,1,7,0,0,4,0", ("YES" + NEWLINE + "NO" + NEWLINE, 0, "")),
        ("records: a refused line after an answer", ["-b", "--separator", ";"], "0;0;3;1;0;0;6;2\n0;0;3\n",
         ("YES" + NEWLINE, 1, "parallel-lines: question 2, line 2: expected 8 numbers separated by ';', found 3 fields"
          + NEWLINE)),
        ("separator without batch", ["--separator=,"], "0 0 3 1 0 0 6 2\n", usage("--separator goes with --batch")),
        # --header: the first line skipped, where it is not numbers; without
        # it, a first line of words is refused, and the message says so.
        ("header: records", ["--batch", "--separator=,", "--header"],
         "\xef\xbb\xbfx1,y1,x2,y2,x3,y3,x4,y4\r\n0,0,3,1,0,0,6,2\n1,2,1,7,0,0,4,0", ("YES" + NEWLINE + "NO" + NEWLINE, 0, "")),
        ("header: text", ["--batch", "--header"], "x1 y1 x2 y2 x3 y3 x4 y4\n0 0 3 1 0 0 6 2\n", YES),
        ("header: lines count it", ["--batch", "--separator=;", "--header"], "a;b\n0;0;3;1;0;0;6;2\n\n0;0;3\n",
         ("YES" + NEWLINE, 1, "parallel-lines: question 2, line 4: expected 8 numbers separated by ';', found 3 fields"
          + NEWLINE)),
        ("header: text, lines count it", ["--batch", "--header"], "a b\n0 0 3 1 0 0 6 2\n1 2 x\n",
         ("YES" + NEWLINE, 1, 'parallel-lines: question 2, line 3: number 3 (x2): "x" is not a number' + NEWLINE)),
        ("header: the only line", ["--batch", "--separator=,", "--header"], "x1,y1,x2,y2,x3,y3,x4,y4", ("", 0, "")),
        *[(f"header: refused where it is numbers, {name}", ["--batch", "--header"] + extra, text,
           ("", 1, "parallel-lines: question 1, line 1: this line holds only numbers, not a header: without "
            "--header it is read as questions" + NEWLINE))
          for name, extra, text in (("records", ["--separator=,"], "0,0,3,1,0,0,6,2\n1,2,1,7,0,0,4,0\n"),
                                    ("text", [], "0 0 3 1\n0 0 6 2\n"))],
        *[(f"header: not given, {name}", ["--batch"] + extra, text,
           ("", 1, 'parallel-lines: question 1, line 1: number 1 (x1): "x1" is not a number (--header skips a '
            "header line)" + NEWLINE))
          for name, extra, text in (("records", ["--separator=,"], "x1,y1,x2,y2,x3,y3,x4,y4\n0,0,3,1,0,0,6,2\n"),
                                    ("text", [], "x1 y1 x2 y2 x3 y3 x4 y4\n0 0 3 1 0 0 6 2\n"))],
        ("header without batch", ["--header"], "0 0 3 1 0 0 6 2\n", usage("--header goes with --batch")),
        # Hints that point the right way.
        ("hint: a line of commas read as text wants a separator", ["--batch"], "0.0,0.0,3.0,1.0,0.0,0.0,6.0,2.0\n",
         ("", 1, 'parallel-lines: question 1, line 1: number 1 (x1): "0.0,0.0,3.0,1.0,0.0,0.0,6.0,2.0" is not a '
          "number (numbers separated by ',' are read with --separator=,)" + NEWLINE)),
        ("hint: semicolons, past the first line", ["--batch"], "0 0 3 1 0 0 6 2\n1;2;1;7;0;0;4;0\n",
         ("YES" + NEWLINE, 1, 'parallel-lines: question 2, line 2: number 1 (x1): "1;2;1;7;0;0;4;0" is not a '
          "number (numbers separated by ';' are read with --separator=;)" + NEWLINE)),
        ("hint: a quoted field", ["--batch", "--separator=,"], '"0",0,3,1,0,0,6,2\n',
         ("", 1, 'parallel-lines: question 1, line 1: number 1 (x1): "\\"0\\"" is not a number (quotes are not '
          "read: write the numbers without them)" + NEWLINE)),
        ("hint: a quoted header is a header", ["--batch", "--separator=,"], '"x1","y1",x2,y2,x3,y3,x4,y4\n',
         ("", 1, 'parallel-lines: question 1, line 1: number 1 (x1): "\\"x1\\"" is not a number (--header skips '
          "a header line)" + NEWLINE)),
        ("hint: none for a word after a number of text", ["--batch"], "0 0 3 x 0 0 6 2\n",
         ("", 1, 'parallel-lines: question 1, line 1: number 4 (y2): "x" is not a number' + NEWLINE)),
        ("hint: none for a word past the first line", ["--batch"], "0 0 3 1 0 0 6 2\nx1 y1\n",
         ("YES" + NEWLINE, 1, 'parallel-lines: question 2, line 2: number 1 (x1): "x1" is not a number' + NEWLINE)),
        ("keep-going without batch", ["-k"], "0 0 3 1 0 0 6 2\n", usage("--keep-going goes with --batch")),
        # --quiet: the answer as the status alone, as grep -q; anything else 2.
        ("quiet, YES", ["--quiet"], "0 0 3 1 0 0 6 2\n", ("", 0, "")),
        ("quiet, NO", ["-q"], "1 2 1 7 0 0 4 0\n", ("", 1, "")),
        ("quiet, operands", ["-q", "0", "0", "3", "1", "0", "0", "6", "2"], "", ("", 0, "")),
        ("quiet, a refused number", ["-q"], "0 0 3 x 0 0 6 2\n",
         ("", 2, 'parallel-lines: number 4 (y2): "x" is not a number' + NEWLINE)),
        ("quiet, a difference beyond binary64", ["-q"], "-1e308 0 1e308 1 0 0 6 2\n",
         ("", 2, "parallel-lines: the difference x2 - x1 is beyond the binary64 range" + NEWLINE)),
        ("quiet, too few numbers", ["-q"], "1 2 3\n",
         ("", 2, "parallel-lines: expected 8 numbers, the input ended after 3" + NEWLINE)),
        ("quiet with batch", ["-q", "--batch"], "0 0 3 1 0 0 6 2\n", usage("--quiet answers one question, not --batch")),
        ("quiet with explain", ["-qe"], "0 0 3 1 0 0 6 2\n",
         usage("--quiet writes nothing, so it does not go with --explain")),
        ("separator: not one of the four", ["--batch", "--separator=:"], "",
         usage("invalid separator: ':' (expected one of ',', ';', '|' and a tab, written as a tab, '\\t' or 'tab')")),
        ("separator: two bytes", ["--batch", "--separator", ",,"], "",
         usage("invalid separator: ',,' (expected one of ',', ';', '|' and a tab, written as a tab, '\\t' or 'tab')")),
        ("separator: a word that is not tab", ["--batch", "--separator=tabs"], "",
         usage("invalid separator: 'tabs' (expected one of ',', ';', '|' and a tab, written as a tab, '\\t' or 'tab')")),
        *[(f"separator: a tab written as {form!r}", ["--batch", "--separator", form], "0\t0\t3\t1\t0\t0\t6\t2\n",
           YES) for form in ("\t", "\\t", "tab", "TAB", "Tab")],
        ("separator without its value", ["--batch", "--separator"], "", usage("option '--separator' requires an argument")),
        # --explain: the answer is the last line, and refusals stay as they are.
        ("explain from standard input", ["-e"], "0 0 3 1 0 0 6 2\n",
         Output("ends with the answer", lambda out: out.endswith(NEWLINE + "YES" + NEWLINE))),
        ("explain a refused question", ["--explain"], "0 0 3 one 0 0 6 2\n",
         refused('number 4 (y2): "one" is not a number')),
        ("a prefix of an option", ["--expl", "1", "2", "1", "7", "0", "0", "4", "0"], "",
         Output("ends with the answer", lambda out: out.endswith(NEWLINE + "NO" + NEWLINE))),
        # --batch: every eight numbers, until the input ends.
        ("batch: questions across line breaks", ["--batch"], "0 0 3 1\n0 0 6 2 1 2 1 7 0\n0 4 0\n\xef\xbb\xbf",
         ("YES" + NEWLINE + "NO" + NEWLINE, 1, "parallel-lines: question 3, line 4: number 1 (x1): "
          '"\\xef\\xbb\\xbf" is not a number' + NEWLINE)),
        ("batch: a byte-order mark, then two questions", ["-b"], "\xef\xbb\xbf0 0 3 1 0 0 6 2 1 2 1 7 0 0 4 0",
         ("YES" + NEWLINE + "NO" + NEWLINE, 0, "")),
        ("batch: no question", ["--batch"], "", ("", 0, "")),
        ("batch: only white space", ["--batch"], " \n\t\r\n", ("", 0, "")),
        ("batch: a question cut short", ["--batch"], "0 0 3 1 0 0 6 2\n1 2 3\n",
         ("YES" + NEWLINE, 1, "parallel-lines: question 2: expected 8 numbers, the input ended after 3" + NEWLINE)),
        ("batch: a bad number in question 3 of 5", ["--batch"],
         "0 0 3 1 0 0 6 2\n1 2 1 7 0 0 4 0\n0 abc 3 1 0 0 6 2\n0 0 3 1 0 0 6 2\n0 0 3 1 0 0 6 2\n",
         ("YES" + NEWLINE + "NO" + NEWLINE, 1,
          'parallel-lines: question 3, line 3: number 2 (y1): "abc" is not a number' + NEWLINE)),
        # The line of a refused token: a number beyond binary64 is refused once
        # the line feed after it is read; the line counts every line feed.
        *[(f"batch: the line of a refused token in {text!r}", ["--batch"], text,
           ("YES" + NEWLINE, 1, f"parallel-lines: question 2, line {line}: {why}" + NEWLINE))
          for text, line, why in (
              ("0 0 3 1 0 0 6 2\n1 2 3 nan\n5 6 7 8\n", 2, 'number 4 (y2): "nan" is not a finite binary64 number'),
              ("0 0 3 1 0 0 6 2\n1 2 3\n-1e999\n", 3, 'number 4 (y2): "-1e999" is not a finite binary64 number'),
              ("0 0 3 1 0 0 6 2\r\n\r\n\n1 2 3 4 x", 4, 'number 5 (x3): "x" is not a number'),
              ("\n\n0 0 3 1 0 0 6 2 1-2+3e999-4\n", 3, 'number 3 (x2): "+3e999" is not a finite binary64 number'),
          )],
        ("batch: an overflowing difference", ["--batch"], "0 0 3 1 0 0 6 2\n-1e308 0 1e308 1 0 0 6 2\n0 0 3 1 0 0 6 2\n",
         ("YES" + NEWLINE, 1, "parallel-lines: question 2: the difference x2 - x1 is beyond the binary64 range" + NEWLINE)),
        ("batch with explanations", ["--batch", "--explain"], "0 0 3 1 0 0 6 2 1 2 1 7 0 0 4 0",
         Output("explains each question before its answer", lambda out: [
             line for line in out.split(NEWLINE) if line in ("YES", "NO") or line.startswith("x1 = ")] ==
             ["x1 = 0 = 0x0p+0", "YES", "x1 = 1 = 0x1p+0", "NO"])),
    ]

    return CASES
