#!/usr/bin/env python3
"""Turns the user's guide (Markdown) into the download's README.txt: plain
ASCII text whose every line fits a Notepad window without word wrap.

Tables become one entry a row (the first cell, then the others indented under
it, labelled with their column's header when there are more than two),
headings are underlined, code blocks indented, pictures dropped (the download
carries none), and every longer line is wrapped under its own indent."""
import re
import sys
import textwrap

WIDTH = 78
# What Notepad in an ANSI code page, or a console, would show as garbage.
ASCII_FOR = {"\u2192": "->", "\u2190": "<-", "\u00d7": "x", "\u2013": "-", "\u2014": "-",
             "\u2264": "<=", "\u2265": ">=", "\u00b1": "+-", "\u221a": "sqrt", "\u00b5": "u",
             "\u2026": "...", "\u2018": "'", "\u2019": "'", "\u201c": '"', "\u201d": '"',
             "\u00b2": "^2", "\u00a0": " ", "\u2009": " ", "\u00b0": " deg"}
UNDERLINE = {1: "=", 2: "-", 3: "~"}


def ascii_text(line):
    return "".join(ASCII_FOR.get(c, c) for c in line)


def wrap(text, indent="", hanging=None):
    hanging = indent if hanging is None else hanging
    return textwrap.wrap(text, WIDTH, initial_indent=indent, subsequent_indent=hanging,
                         break_long_words=False, break_on_hyphens=False) or [indent.rstrip()]


def cells(row):
    # A `|` inside backticks is text, not a column break.
    parts, current, in_code = [], "", False
    for c in row.strip().strip("|"):
        if c == "`":
            in_code = not in_code
        if c == "|" and not in_code:
            parts.append(current.strip())
            current = ""
        else:
            current += c
    parts.append(current.strip())
    return parts


def table(rows):
    header = cells(rows[0])
    out = []
    for row in rows[2:]:
        values = cells(row)
        out += wrap(values[0], "* ", "  ")
        for name, value in zip(header[1:], values[1:]):
            label = f"{name}: " if len(header) > 2 else ""
            out += wrap(label + value, "    ")
        out.append("")
    return out[:-1]


def plain(line):
    return line.replace("**", "")


def convert(lines):
    out, i, in_code = [], 0, False
    while i < len(lines):
        line = ascii_text(lines[i].rstrip("\n"))
        stripped = line.strip()
        if stripped.startswith("```"):
            in_code = not in_code
            i += 1
            continue
        if in_code:
            out.append("    " + line if line else "")
        elif stripped.startswith("!["):
            pass
        elif stripped.startswith("|"):
            rows = []
            while i < len(lines) and lines[i].strip().startswith("|"):
                rows.append(ascii_text(plain(lines[i])))
                i += 1
            if out and out[-1]:
                out.append("")
            out += table(rows)
            continue
        elif m := re.match(r"(#+) (.*)", line):
            title = plain(m.group(2))
            out += [title, UNDERLINE.get(len(m.group(1)), "~") * len(title)]
        elif len(line) > WIDTH:
            indent = re.match(r"\s*(?:[-*] |\d+\. )?", line).group(0)
            out += wrap(plain(line)[len(indent):].strip(), indent, " " * len(indent))
        else:
            out.append(plain(line))
        i += 1
    while out and not out[-1]:
        out.pop()
    return "\n".join(out) + "\n"


def main():
    source, destination = sys.argv[1:3]
    with open(source, encoding="utf-8") as f:
        text = convert(f.readlines())
    with open(destination, "w", encoding="ascii", errors="replace", newline="\n") as f:
        f.write(text)


if __name__ == "__main__":
    main()
