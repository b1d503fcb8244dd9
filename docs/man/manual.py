#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""One manual source per program, the forms a user reads made from it.

A program's manual is docs/man/PROGRAM.md, written in the Markdown subset
below. From it this script makes
  - the man page (roff, gzip-compressed as Debian installs them),
  - the header Manual.h with what the program prints for --help and
    --version (manual::help, manual::version),
and checks that README.md links every manual and pastes none.

Usage:
  manual.py build --version VERSION SOURCE MAN_PAGE HEADER
  manual.py help SOURCE               print the --help text
  manual.py readme                    check that README.md links each manual
                                      of docs/man/*.md and pastes none

The subset, one construct per block, blocks separated by blank lines:
  # PROGRAM(SECTION)                    first line: the page's title
  ## HEADING                            a section; NAME, SYNOPSIS and
                                        DESCRIPTION come first, in that order
  text lines                            a paragraph
      four spaces in                    a code block, lines kept as written
  - item                                a bullet list; an item goes on in
    two spaces in                       lines two spaces in
  TERM                                  a definition list entry; further
  : definition                          paragraphs of the definition two
    two spaces in                       spaces in, after a blank line
Within text: `code` (literal: options, commands, file names), **bold**,
*italic*. Nothing else is markup; a literal * or ` goes in a code span, and
whatever the subset does not know is an error that names the line.

The NAME paragraph is "PROGRAM — what it does". --help shows, wrapped to 79
columns: the SYNOPSIS as "Usage:", what the program does (from NAME), the
first paragraph of DESCRIPTION, then the sections COMMANDS, OPTIONS and
EXIT STATUS where the manual has them.
"""

import gzip
import pathlib
import re
import sys
import textwrap

ROOT = pathlib.Path(__file__).resolve().parents[2]
WIDTH = 79
# --help columns: options two spaces in, their text from this column on.
TERM_INDENT = 2
TEXT_COLUMN = 26
HELP_SECTIONS = ("COMMANDS", "OPTIONS", "EXIT STATUS")
LEADING_SECTIONS = ("NAME", "SYNOPSIS", "DESCRIPTION")


class ManualError(Exception):
    """A source the subset does not cover: 'file:line: what is wrong'."""


# Blocks: each holds its source line for error messages.
class Paragraph:
    def __init__(self, text, line):
        self.text, self.line = text, line


class Code:
    def __init__(self, lines, line):
        self.lines, self.line = lines, line


class Bullets:
    """items: a list of items, each a list of paragraph texts."""

    def __init__(self, items, line):
        self.items, self.line = items, line


class Definitions:
    """entries: (term, [paragraph texts]) pairs."""

    def __init__(self, entries, line):
        self.entries, self.line = entries, line


class Manual:
    """program, section, and sections: (heading, [blocks]) in source order."""

    def __init__(self, program, section, sections, source):
        self.program, self.section, self.sections, self.source = program, section, sections, source

    def blocks(self, heading):
        return next((blocks for name, blocks in self.sections if name == heading), None)

    def summary(self):
        """What the program does, from 'PROGRAM — what it does'."""
        name = self.blocks("NAME")
        text = name[0].text if len(name) == 1 and isinstance(name[0], Paragraph) else ""
        prefix = self.program + " — "
        if not text.startswith(prefix) or len(text) == len(prefix):
            raise ManualError(f"{self.source}: NAME must be one paragraph '{prefix}what it does'")
        return text[len(prefix):]


def _indented(line, depth):
    return line.startswith(" " * depth) and line[depth:depth + 1] not in ("", " ")


def _is_term(lines, i):
    return bool(lines[i].strip()) and i + 1 < len(lines) and lines[i + 1].startswith(": ")


def _next_text(lines, i):
    """The index of the next line with text from i on, or None."""
    while i < len(lines) and not lines[i].strip():
        i += 1
    return i if i < len(lines) else None


def _item(lines, i):
    """A bullet item ('- ' at i) or a definition (': ' at i) with the lines
    that go on it two spaces in: (paragraph texts, next index). A blank line
    followed by a line two spaces in starts another paragraph of it."""
    paragraphs = []
    current = [lines[i][2:].strip()]
    i += 1
    while i < len(lines):
        if _indented(lines[i], 2):
            current.append(lines[i].strip())
            i += 1
        elif not lines[i].strip() and i + 1 < len(lines) and _indented(lines[i + 1], 2):
            paragraphs.append(" ".join(current))
            current = []
            i += 1
        else:
            break
    paragraphs.append(" ".join(current))
    return paragraphs, i


def parse(text, source="manual"):
    lines = text.split("\n")

    def fail(i, what):
        raise ManualError(f"{source}:{i + 1}: {what}")

    title = re.fullmatch(r"# ([a-z0-9][a-z0-9-]*)\(([1-9])\)", lines[0])
    if not title:
        fail(0, "the first line must be the title '# PROGRAM(SECTION)'")
    sections = []
    i = 1
    while i < len(lines):
        line = lines[i]
        if not line.strip():
            i += 1
        elif "\t" in line:
            fail(i, "a tab; indent with spaces")
        elif line.startswith("## "):
            heading = line[3:].strip()
            if not re.fullmatch(r"[A-Z][A-Z ]*[A-Z]", heading):
                fail(i, f"section heading '{heading}' is not in capitals")
            if any(heading == name for name, _ in sections):
                fail(i, f"section {heading} appears twice")
            sections.append((heading, []))
            i += 1
        elif line.startswith("#"):
            fail(i, "only '## HEADING' sections are known")
        elif not sections:
            fail(i, "text before the first section")
        elif line.startswith("    "):
            start = i
            code = []
            while i < len(lines) and (lines[i].startswith("    ") or not lines[i].strip()):
                code.append(lines[i][4:])
                i += 1
            while not code[-1].strip():
                code.pop()
                i -= 1
            sections[-1][1].append(Code(code, start))
        elif line.startswith(" "):
            fail(i, "indented line outside a list; code blocks are four spaces in")
        elif line.startswith("- "):
            start = i
            items = []
            while True:
                paragraphs, i = _item(lines, i)
                items.append(paragraphs)
                following = _next_text(lines, i)
                if following is None or not lines[following].startswith("- "):
                    break
                i = following
            sections[-1][1].append(Bullets(items, start))
        elif _is_term(lines, i):
            start = i
            entries = []
            while True:
                paragraphs, i = _item(lines, i + 1)
                entries.append((line.strip(), paragraphs))
                following = _next_text(lines, i)
                if following is None or not _is_term(lines, following):
                    break
                i = following
                line = lines[i]
            sections[-1][1].append(Definitions(entries, start))
        elif line.startswith(": "):
            fail(i, "a definition without a term on the line above")
        elif re.match(r"(\d+\.|[*+]) ", line) or line.startswith("|") or line.startswith(">"):
            fail(i, "numbered lists, '*' or '+' bullets, tables and quotes are not in the subset; "
                    "use '- ' bullets or a definition list")
        else:
            start = i
            text_lines = []
            while (i < len(lines) and lines[i].strip() and not lines[i].startswith(("#", "    ", "- ", ": "))
                   and not (i + 1 < len(lines) and lines[i + 1].startswith(": "))):
                text_lines.append(lines[i].strip())
                i += 1
            if i < len(lines) and lines[i].strip() and not lines[i].startswith("#"):
                fail(i, "a list, code block or definition must follow a blank line")
            sections[-1][1].append(Paragraph(" ".join(text_lines), start))
    headings = [name for name, _ in sections]
    if headings[:3] != list(LEADING_SECTIONS):
        raise ManualError(f"{source}: the manual must begin with the sections NAME, SYNOPSIS and DESCRIPTION")
    manual = Manual(title.group(1), int(title.group(2)), sections, source)
    for blocks in (b for _, b in sections):
        for block in blocks:
            for text in _texts(block):
                spans(text, f"{source}:{block.line + 1}")
    manual.summary()
    if not isinstance((manual.blocks("SYNOPSIS") or [None])[0], Code):
        raise ManualError(f"{source}: SYNOPSIS must be a code block")
    if not manual.blocks("DESCRIPTION"):
        raise ManualError(f"{source}: DESCRIPTION is empty")
    return manual


def _texts(block):
    """Every piece of inline text a block holds."""
    if isinstance(block, Paragraph):
        return [block.text]
    if isinstance(block, Bullets):
        return [p for item in block.items for p in item]
    if isinstance(block, Definitions):
        return [t for term, body in block.entries for t in [term] + body]
    return []


SPAN = re.compile(r"`([^`]+)`|\*\*(.+?)\*\*|\*([^*\s](?:[^*]*[^*\s])?)\*")


def spans(text, where="text"):
    """The text as (kind, content) pairs, kind one of text, code, bold,
    italic."""
    result = []
    position = 0
    for match in SPAN.finditer(text):
        result.append(("text", text[position:match.start()]))
        code, bold, italic = match.groups()
        result.append(("code", code) if code is not None else ("bold", bold) if bold is not None
                      else ("italic", italic))
        position = match.end()
    result.append(("text", text[position:]))
    for kind, content in result:
        if kind == "text" and ("`" in content or "*" in content):
            raise ManualError(f"{where}: unmatched ` or * in '{text}'")
    return [(kind, content) for kind, content in result if content]


# The man page.

def _roff_escape(text, literal):
    """Roff for plain text: backslashes escaped, anything beyond ASCII as a
    groff Unicode glyph, and in literal text (what a user types) '-' as the
    minus sign, so that options copy and search as typed."""
    out = []
    for char in text:
        if char == "\\":
            out.append("\\e")
        elif char == "-" and literal:
            out.append("\\-")
        elif ord(char) > 127:
            out.append(f"\\[u{ord(char):04X}]")
        else:
            out.append(char)
    return "".join(out)


def _roff_line(text):
    """One output line; a leading '.' or ''' would be read as a request."""
    return "\\&" + text if text.startswith((".", "'")) else text


def roff_inline(text):
    fonts = {"code": "B", "bold": "B", "italic": "I"}
    return _roff_line("".join(
        _roff_escape(content, kind == "code") if kind == "text"
        else f"\\f{fonts[kind]}{_roff_escape(content, kind == 'code')}\\fR"
        for kind, content in spans(text)))


def roff(manual, version):
    out = [f'.\\" Generated from {manual.source} by docs/man/manual.py; edit that file.',
           f'.TH {_roff_escape(manual.program.upper(), True)} {manual.section} "" '
           f'"tarnex {version}" "User Commands"']
    for heading, blocks in manual.sections:
        out.append(f'.SH "{heading}"' if " " in heading else f".SH {heading}")
        if heading == "NAME":
            out.append(f"{_roff_escape(manual.program, True)} \\- {roff_inline(manual.summary())}")
            continue
        for block in blocks:
            if isinstance(block, Paragraph):
                out += [".PP", roff_inline(block.text)]
            elif isinstance(block, Code):
                # The synopsis stands at the section's margin, examples in.
                indent = heading != "SYNOPSIS"
                out += [".PP"] + [".RS 4"] * indent + [".nf"]
                out += [_roff_line(_roff_escape(line, True)) for line in block.lines]
                out += [".fi"] + [".RE"] * indent
            elif isinstance(block, Bullets):
                for item in block.items:
                    out += [".IP \\(bu 2", roff_inline(item[0])]
                    for paragraph in item[1:]:
                        out += [".IP", roff_inline(paragraph)]
            else:
                for term, body in block.entries:
                    out += [".TP", roff_inline(term), roff_inline(body[0])]
                    for paragraph in body[1:]:
                        out += [".IP", roff_inline(paragraph)]
    out += [".SH COPYRIGHT", ".PP", roff_inline(" ".join(ABOUT.split()))]
    return "\n".join(out) + "\n"


# The --help text.

NO_BREAK = "\u00a0"


def plain(text):
    """Text without markup; code spans never break across lines."""
    return "".join(content.replace(" ", NO_BREAK) if kind == "code" else content
                   for kind, content in spans(text))


def wrap(text, first, rest, width=WIDTH):
    lines = textwrap.wrap(plain(text), width=width, initial_indent=first, subsequent_indent=rest,
                          break_long_words=False, break_on_hyphens=False)
    return [line.replace(NO_BREAK, " ") for line in lines]


def help_text(manual):
    synopsis = manual.blocks("SYNOPSIS")[0].lines
    out = []
    for line in synopsis:
        if line.startswith(" "):
            out.append(" " * 7 + line)
        else:
            out.append(("Usage: " if not out else "   or: ") + line)
    summary = manual.summary()
    out += ["", *wrap(summary[0].upper() + summary[1:] + ".", "", "")]
    lead = manual.blocks("DESCRIPTION")[0]
    if isinstance(lead, Paragraph):
        out += ["", *wrap(lead.text, "", "")]
    for heading in HELP_SECTIONS:
        blocks = manual.blocks(heading)
        if blocks is None:
            continue
        out += ["", heading.capitalize() + ":"]
        for number, block in enumerate(blocks):
            out += ([""] if number else []) + _help_block(block)
    out += ["", f"The full manual: man {manual.program}"]
    for line in out:
        if len(line) > WIDTH:
            raise ManualError(f"{manual.source}: a line of --help is wider than {WIDTH} columns:\n{line}")
    return "\n".join(out) + "\n"


def _help_block(block):
    margin = " " * TERM_INDENT
    if isinstance(block, Paragraph):
        return wrap(block.text, margin, margin)
    if isinstance(block, Code):
        return [margin + "  " + line for line in block.lines]
    if isinstance(block, Bullets):
        return [line for item in block.items for paragraph in item
                for line in wrap(paragraph, margin + ("- " if paragraph is item[0] else "  "), margin + "  ")]
    lines = []
    column = " " * TEXT_COLUMN
    for term, body in block.entries:
        term_text = margin + plain(term).replace(NO_BREAK, " ")
        text = wrap(" ".join(body), column, column)
        if len(term_text) + 2 <= TEXT_COLUMN:
            lines.append(term_text.ljust(TEXT_COLUMN) + text[0][TEXT_COLUMN:])
            lines += text[1:]
        else:
            lines += [term_text, *text]
    return lines


def cpp_string(text):
    """A C++ string literal, one source line per line of text."""
    escaped = [line.replace("\\", "\\\\").replace('"', '\\"') for line in text.split("\n")]
    pieces = [f'    "{line}\\n"' for line in escaped[:-1]]
    if escaped[-1]:
        pieces.append(f'    "{escaped[-1]}"')
    return "\n".join(pieces)


# What --version says after the name and the version: who holds the
# copyright, the licence and that there is no warranty.
ABOUT = """Copyright (C) 2026 the tarnex developers.
Licence GPL-3.0-or-later: the GNU General Public License, version 3 or
(at your option) any later version <https://www.gnu.org/licenses/gpl.html>.
This is free software: you are free to change and redistribute it.
There is NO WARRANTY, to the extent permitted by law.
"""


def version_text(manual, version):
    return f"{manual.program} {version}\n{ABOUT}"


def header(manual, version):
    return (f"// Generated from {manual.source} by docs/man/manual.py; edit that file.\n"
            "#pragma once\n\n"
            "#include <string_view>\n\n"
            "namespace manual {\n\n"
            "// help: what --help prints, from the manual's synopsis, summary and options\n"
            "inline constexpr std::string_view help =\n"
            f"{cpp_string(help_text(manual))};\n\n"
            "// version: what --version prints: the name, the version and the licence\n"
            "inline constexpr std::string_view version =\n"
            f"{cpp_string(version_text(manual, version))};\n\n"
            "}\n")


# The README.

def readme_problems(readme, manuals):
    """What is wrong with how readme shows the manuals (Manual objects): it
    links each one as docs/man/PROGRAM.md and pastes none, so that a
    manual has one place to be read in."""
    problems = []
    for manual in manuals:
        if f"](docs/man/{manual.program}.md)" not in readme:
            problems.append(f"README.md: no link to docs/man/{manual.program}.md")
        if f"{manual.program} — {manual.summary()}" in readme:
            problems.append(f"README.md: a copy of the manual of {manual.program} (its NAME line); link it instead")
    if "<!-- manual " in readme:
        problems.append("README.md: a pasted manual's marker; link docs/man/PROGRAM.md instead")
    return problems


def load(path):
    path = pathlib.Path(path)
    text = path.read_text(encoding="utf-8")
    try:
        source = str(path.resolve().relative_to(ROOT))
    except ValueError:
        source = str(path)
    manual = parse(text, source)
    expected = f"{manual.program}.md"
    if path.name != expected:
        raise ManualError(f"{source}: the manual of {manual.program} belongs in {expected}")
    return manual, text


def main(argv):
    command = argv[1] if len(argv) > 1 else ""
    if command == "build" and len(argv) == 7 and argv[2] == "--version":
        version = argv[3]
        manual, _ = load(argv[4])
        if not argv[5].endswith(f".{manual.section}.gz"):
            raise ManualError(f"{manual.source}: the page of a section {manual.section} manual is "
                              f"{manual.program}.{manual.section}.gz, not {argv[5]}")
        with open(argv[5], "wb") as page:
            # No name and a fixed time in the gzip header: the same page
            # compresses to the same bytes.
            page.write(gzip.compress(roff(manual, version).encode(), compresslevel=9, mtime=0))
        pathlib.Path(argv[6]).write_text(header(manual, version), encoding="utf-8")
        return 0
    if command == "help" and len(argv) == 3:
        sys.stdout.write(help_text(load(argv[2])[0]))
        return 0
    if command == "readme" and len(argv) == 2:
        readme = (ROOT / "README.md").read_text(encoding="utf-8")
        manuals = [load(path)[0] for path in sorted((ROOT / "docs" / "man").glob("*.md"))]
        problems = readme_problems(readme, manuals)
        for problem in problems:
            print(f"manual.py: {problem}", file=sys.stderr)
        return 1 if problems else 0
    print(__doc__.split("Usage:\n", 1)[1].split("\n\n", 1)[0], file=sys.stderr)
    return 2


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except (ManualError, OSError) as error:
        print(f"manual.py: {error}", file=sys.stderr)
        sys.exit(1)
