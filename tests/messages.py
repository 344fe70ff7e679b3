#!/usr/bin/env python3
"""Every message the program can write is in its manual.

The messages are put together in the sources from literal pieces streamed
into a line (`line << "..."`, `why << "..."`, `usage_error(o) << "..."`);
each piece of them with words in it (a letter and at least eight
characters) must stand, as written, in the manual page, read as text (its
font changes and escapes taken away).  So a message added to the program
and not to the manual fails this check, and so does a message reworded in
one and not the other.

Usage: messages.py [MANUAL]   (default: man/parallel-lines.1.in)
"""
import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
# The sources that write messages, and what in them is no message: the
# texts of --help and --version, and --explain's lines.
SOURCES = ["src/cli/*.cpp", "src/pipeline/*.cpp", "src/reader/*.cpp", "src/reader/**/*.cpp",
           "src/common/implementation_choice.hpp", "src/decision/explanation.cpp"]
STREAMED = re.compile(r'\b(?:line|why|usage_error\(o\)|text|name_separator\([^)]*\))\s*<<(.*?);', re.S)
LITERAL = re.compile(r'"((?:[^"\\]|\\.)*)"')


def unescape(literal):
    return literal.encode().decode("unicode_escape")


def message_pieces():
    """(file, piece) for every literal piece of a message."""
    pieces = []
    for pattern in SOURCES:
        for path in sorted(ROOT.glob(pattern)):
            text = path.read_text()
            if path.name == "explanation.cpp":
                # Only the refusal's message; the rest is --explain's text.
                text = text[text.index("void describe_refusal("):]
            for statement in STREAMED.findall(text):
                for literal in LITERAL.findall(statement):
                    piece = unescape(literal)
                    if len(piece.strip()) >= 8 and re.search("[A-Za-z]", piece):
                        pieces.append((path.relative_to(ROOT), piece.strip()))
    return pieces


def manual_text(path):
    """The manual page as text: each macro line's arguments joined as the
    macro joins them (.B and .I with spaces, .BR and its kind without),
    font escapes and the common character escapes taken away."""
    lines = []
    for line in path.read_text().splitlines():
        if line.startswith(".\\\""):
            continue
        match = re.match(r"\.(B|I|BI|BR|IB|IR|RB|RI)\s+(.*)", line)
        if match:
            arguments = [a if a.startswith('"') else a for a in re.findall(r'"[^"]*"|\S+', match.group(2))]
            arguments = [a[1:-1] if a.startswith('"') else a for a in arguments]
            line = (" " if match.group(1) in ("B", "I") else "").join(arguments)
        elif line.startswith("."):
            continue
        lines.append(line)
    text = " ".join(lines)
    for escape, plain in ((r"\-", "-"), (r"\(dq", '"'), (r"\e", "\\"), (r"\c", ""), (r"\&", ""), (r"\ ", " ")):
        text = text.replace(escape, plain)
    text = re.sub(r"\\f[BIRP]", "", text)
    return re.sub(r"\s+", " ", text)


def main():
    manual = Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "man" / "parallel-lines.1.in"
    text = manual_text(manual)
    pieces = message_pieces()
    missing = [(path, piece) for path, piece in pieces if re.sub(r"\s+", " ", piece) not in text]
    for path, piece in missing:
        print(f"messages: {path}: {piece!r} is not in {manual.name}")
    found = len(pieces) - len(missing)
    print(f"messages: {found} passed, {len(missing)} failed")
    return 1 if missing or not pieces else 0


if __name__ == "__main__":
    sys.exit(main())
