# SPDX-License-Identifier: GPL-3.0-or-later
"""The manual generator on a small manual that holds every construct of the
subset: the man page as man renders it, the --help text, the header as a
compiler reads it, the README's links to the manuals and the errors."""

import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "docs" / "man"))
import manual  # noqa: E402  (found through the path just set)

SOURCE = """# demo(1)

## NAME

demo — show the manual subset

## SYNOPSIS

    demo [--level N] [--quiet]
         FILE
    demo --help

## DESCRIPTION

The lead paragraph, with `--level 3`, **bold** and *italic* text, a
backslash \\ and "quotes",
.so that a line starting with a dot stays text.

.profile, a paragraph that starts with a dot, is not in the help.

- first item
  goes on here
- second item

  with a second paragraph

## OPTIONS

`--level N`
: How loud, 0 … 10 µs.

`--preemphasis 50|75|none`
: Just too long to share a line.

`--a-rather-long-option VALUE`
: A term too long for its column puts its text on the next line, and the
  text wraps before the seventy-ninth column, as this sentence shows.

  A second paragraph of the same option.

After the list, `--` ends the options.

## EXIT STATUS

- 0: done.
- 2: a usage error.

## EXAMPLES

    demo --level=2 'it'\\''s'
    'quoted' and . at the start
"""

EXPECTED_HELP = """Usage: demo [--level N] [--quiet]
            FILE
   or: demo --help

Show the manual subset.

The lead paragraph, with --level 3, bold and italic text, a backslash \\ and
"quotes", .so that a line starting with a dot stays text.

Options:
  --level N               How loud, 0 … 10 µs.
  --preemphasis 50|75|none
                          Just too long to share a line.
  --a-rather-long-option VALUE
                          A term too long for its column puts its text on the
                          next line, and the text wraps before the
                          seventy-ninth column, as this sentence shows. A
                          second paragraph of the same option.

  After the list, -- ends the options.

Exit status:
  - 0: done.
  - 2: a usage error.

The full manual: man demo
"""


def man_text(page_roff):
    """The page as man shows it on an 80-column UTF-8 terminal, and what
    man and groff said on standard error."""
    with tempfile.TemporaryDirectory() as directory:
        page = pathlib.Path(directory) / "demo.1"
        page.write_text(page_roff, encoding="utf-8")
        environment = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80", MAN_KEEP_FORMATTING="")
        result = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", str(page)],
                                capture_output=True, text=True, env=environment, check=True)
        return result.stdout, result.stderr


class ManPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.text, cls.errors = man_text(manual.roff(manual.parse(SOURCE, "demo.md"), "9.8.7"))
        cls.lines = [line.strip() for line in cls.text.splitlines()]

    def test_renders_without_warnings(self):
        self.assertEqual(self.errors, "")

    def test_header_footer_and_whatis_line(self):
        self.assertTrue(self.text.startswith("DEMO(1)"))
        self.assertIn("tarnex 9.8.7", self.lines[-1])
        self.assertEqual(self.lines[self.lines.index("NAME") + 1], "demo - show the manual subset")

    def test_text_survives_escaping(self):
        flat = " ".join(self.text.split())
        for shown in ['a backslash \\ and "quotes", .so that a line starting',
                      "with --level 3, bold and italic", "0 … 10 µs.",
                      "demo --level=2 'it'\\''s'", "After the list, -- ends the options.",
                      ".profile, a paragraph that starts with a dot,", "'quoted' and . at the start"]:
            self.assertIn(shown, flat)

    def test_blocks_keep_their_shape(self):
        raw = self.text.splitlines()
        # Synopsis lines as written, at the section's margin.
        self.assertIn("       demo [--level N] [--quiet]", raw)
        self.assertIn("            FILE", raw)
        # Definitions: the term at the margin, its text indented below it.
        term = raw.index("       --level N")
        self.assertEqual(raw[term + 1], "              How loud, 0 … 10 µs.")
        self.assertIn("              A second paragraph of the same option.", raw)
        # Bullets, with the item's second paragraph under its text.
        self.assertIn("       • first item goes on here", raw)
        self.assertIn("         with a second paragraph", raw)
        # Examples indented as code.
        self.assertIn("           demo --level=2 'it'\\''s'", raw)


class HelpText(unittest.TestCase):
    def test_layout(self):
        self.assertEqual(manual.help_text(manual.parse(SOURCE, "demo.md")), EXPECTED_HELP)

    def test_code_spans_do_not_break(self):
        long = SOURCE.replace("The lead paragraph, with", "The lead paragraph, " + "word " * 10 + "with")
        help_lines = manual.help_text(manual.parse(long, "demo.md")).splitlines()
        self.assertTrue(any(line.startswith("--level 3,") for line in help_lines), help_lines)

    def test_too_wide_a_synopsis_is_an_error(self):
        wide = SOURCE.replace("    demo --help", "    demo " + "[--option] " * 7)
        with self.assertRaisesRegex(manual.ManualError, "wider than 79 columns"):
            manual.help_text(manual.parse(wide, "demo.md"))


class Header(unittest.TestCase):
    def test_compiled_program_prints_the_help_and_the_version(self):
        parsed = manual.parse(SOURCE, "demo.md")
        with tempfile.TemporaryDirectory() as directory:
            work = pathlib.Path(directory)
            (work / "Manual.h").write_text(manual.header(parsed, "9.8.7"), encoding="utf-8")
            (work / "main.cpp").write_text(
                '#include <iostream>\n#include "Manual.h"\n'
                "int main() { std::cout << manual::help << manual::version; }\n")
            subprocess.run(["g++", "-std=c++20", "-Wall", "-Wextra", "-Wpedantic", "-Werror",
                            "-o", str(work / "demo"), str(work / "main.cpp")], check=True)
            printed = subprocess.run([str(work / "demo")], capture_output=True, check=True).stdout
        printed = printed.decode("utf-8")
        head = EXPECTED_HELP + "demo 9.8.7\n"
        self.assertEqual(printed[:len(head)], head)
        about = printed[len(head):]
        self.assertIn("GPL-3.0-or-later", about)
        self.assertIn("NO WARRANTY", about)


class Readme(unittest.TestCase):
    LINKED = "# Project\n\nThe [demo](docs/man/demo.md) program.\n"

    def test_each_manual_linked_and_none_pasted(self):
        parsed = manual.parse(SOURCE, "docs/man/demo.md")
        self.assertEqual(manual.readme_problems(self.LINKED, [parsed]), [])
        cases = [
            ("# Project\n\nThe demo program, [manual](docs/man/other.md).\n",
             ["README.md: no link to docs/man/demo.md"]),
            (self.LINKED + "\n### NAME\n\ndemo — show the manual subset\n",
             ["README.md: a copy of the manual of demo (its NAME line); link it instead"]),
            (self.LINKED + "<!-- manual demo: x -->\n<!-- end of manual demo -->\n",
             ["README.md: a pasted manual's marker; link docs/man/PROGRAM.md instead"]),
        ]
        for readme, problems in cases:
            with self.subTest(readme=readme):
                self.assertEqual(manual.readme_problems(readme, [parsed]), problems)


class SourceErrors(unittest.TestCase):
    def test_what_the_subset_does_not_know_names_the_line(self):
        head = "# demo(1)\n\n## NAME\n\ndemo — x\n\n## SYNOPSIS\n\n    demo\n\n"
        # The body after head starts on line 11.
        cases = [
            ("## DESCRIPTION\n\n### Details\n", 13, "only '## HEADING' sections"),
            ("## Description\n", 11, "section heading 'Description' is not in capitals"),
            ("## DESCRIPTION\n\n1. first\n", 13, "numbered lists"),
            ("## DESCRIPTION\n\n| a | b |\n", 13, "numbered lists, '\\*' or '\\+' bullets, tables"),
            ("## DESCRIPTION\n\n\tcode\n", 13, "a tab"),
            ("## DESCRIPTION\n\n  stray\n", 13, "indented line outside a list"),
            ("## DESCRIPTION\n\nText\n- not a list\n", 14, "a list, code block or definition must follow"),
            ("## DESCRIPTION\n\n: lone\n", 13, "a definition without a term"),
            ("## DESCRIPTION\n\nAn `open span\n", 13, "unmatched ` or \\*"),
            ("## DESCRIPTION\n\nA lone * star\n", 13, "unmatched ` or \\*"),
            ("## DESCRIPTION\n\nText.\n\n## DESCRIPTION\n", 15, "section DESCRIPTION appears twice"),
        ]
        for body, line, message in cases:
            with self.subTest(message):
                with self.assertRaisesRegex(manual.ManualError, f"^demo.md:{line}: {message}"):
                    manual.parse(head + body, "demo.md")
        for text, message in [("demo(1)\n", "demo.md:1: the first line must be the title"),
                              ("# demo(1)\n\nIntro.\n", "demo.md:3: text before the first section")]:
            with self.subTest(message):
                with self.assertRaisesRegex(manual.ManualError, f"^{message}"):
                    manual.parse(text, "demo.md")

    def test_required_sections_and_name_form(self):
        cases = [
            ("# demo(1)\n\n## NAME\n\ndemo — x\n\n## DESCRIPTION\n\nText.\n", "must begin with the sections"),
            ("# demo(1)\n\n## NAME\n\ndemo: x\n\n## SYNOPSIS\n\n    demo\n\n## DESCRIPTION\n\nText.\n",
             "NAME must be one paragraph 'demo — what it does'"),
            ("# demo(1)\n\n## NAME\n\ndemo — x\n\n## SYNOPSIS\n\ndemo\n\n## DESCRIPTION\n\nText.\n",
             "SYNOPSIS must be a code block"),
            ("# demo(1)\n\n## NAME\n\ndemo — x\n\n## SYNOPSIS\n\n## DESCRIPTION\n\nText.\n",
             "SYNOPSIS must be a code block"),
            ("# demo(1)\n\n## NAME\n\ndemo — x\n\n## SYNOPSIS\n\n    demo\n\n## DESCRIPTION\n",
             "DESCRIPTION is empty"),
        ]
        for text, message in cases:
            with self.subTest(message):
                with self.assertRaisesRegex(manual.ManualError, message):
                    manual.parse(text, "demo.md")


if __name__ == "__main__":
    unittest.main()
