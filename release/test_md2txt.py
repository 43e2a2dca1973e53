"""md2txt: what each Markdown form becomes as DOS text, the failures that
name the source line, and the real reference converted within the rules."""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import dostext  # noqa: E402
import md2txt  # noqa: E402


def convert(md, width=md2txt.WIDTH):
    return md2txt.convert(md, "doc.md", width)


class Forms(unittest.TestCase):
    # (what, Markdown, the text it must become)
    CASES = [
        ("headings", "# Title\n\n## Part\n\n### Piece\n\n#### Detail\n\nText.\n",
         "=====\nTitle\n=====\n\nPart\n====\n\nPiece\n-----\n\nDetail\n\nText.\n"),
        ("inline marks", "Call `korve_installed()`, *not* **function 0**; see [C compilers](#c-compilers), "
                         "[the design](docs/design.md) and \\*.COM.\n",
         "Call korve_installed(), not function 0; see C compilers, the design and *.COM.\n"),
        ("an outside link keeps its address", "[the page](http://example.org/x)\n",
         "the page (http://example.org/x)\n"),
        ("typography", "0\u20133 \u2014 a \u00d7 b, \u201cq\u201d \u2018s\u2019 \u2192 x\u2026 \u2264 \u2265"
                       "\u00a0y\n",
         "0-3 -- a x b, \"q\" 's' -> x... <= >= y\n"),
        ("a tight list, nested, with a lazy line",
         "Before:\n\n- one\n  more of one\n  - inner\n- two\nlazy\n\nAfter.\n",
         "Before:\n\n  - one more of one\n      - inner\n  - two lazy\n\nAfter.\n"),
        ("a numbered list", "1. first\n2. second\n",
         "  1. first\n  2. second\n"),
        ("a text block stays, another block is indented",
         "```text\nINT 61 - X\n        AX = 0000h\n```\n\n```sh\nmake\n```\n",
         "INT 61 - X\n        AX = 0000h\n\n    make\n"),
        ("a table in columns, a right-aligned one",
         "| AX | what |   n |\n|---|---|---:|\n| 0000h | `check` it | 58 |\n| 0001h | ticks | 6 |\n",
         "AX     what      n\n-----  --------  --\n0000h  check it  58\n0001h  ticks      6\n"),
        ("a code span keeps its blanks and a pipe", "| a | b |\n|---|---|\n| `x  y` | p \\| q |\n",
         "a     b\n----  -----\nx  y  p | q\n"),
    ]

    def test_each_form(self):
        for what, md, text in self.CASES:
            with self.subTest(what):
                self.assertEqual(convert(md), text)

    def test_a_paragraph_wraps_within_the_width_keeping_every_word(self):
        words = [f"w{n}" * (n % 7 + 1) for n in range(300)]
        text = convert(" ".join(words) + "\n")
        lines = text.splitlines()
        self.assertTrue(all(len(line) <= 79 for line in lines))
        self.assertGreater(min(len(line) for line in lines[:-1]), 50)
        self.assertEqual(" ".join(lines).split(), words)

    def test_a_wide_table_wraps_its_cells_and_keeps_their_words(self):
        long = "the memory block DOS gave it cannot hold the start-up, the image and its stack " * 2
        md = f"| status | when | what it did |\n|---|---|---|\n| 3 | {long} | wrote a text; hooked nothing |\n" \
             f"| 0 | first start | went resident |\n"
        lines = convert(md).splitlines()
        self.assertTrue(all(len(line) <= 79 for line in lines), lines)
        self.assertEqual(lines[0].split(), ["status", "when", "what", "it", "did"])
        self.assertEqual(" ".join(lines).split().count("memory"), 2)
        self.assertEqual(" ".join(lines).split().count("hooked"), 1)
        self.assertIn("", lines, "wrapped rows stand apart")

    def test_a_wrapped_table_gives_each_column_room_for_its_words(self):
        # Four columns of prose: none may shrink to a word a line while
        # another has room (the old layout made "Check" 10 columns wide, a
        # word or two a line, beside a 26-column "Cure").
        prose = ("KORVECHK cannot tell: it does not look at the mouse. Move the mouse with KORVEMON running: "
                 "its mouse rows stay")
        cure = ("Only a restart helps (a second KORVE ends at its presence check and does not register again): "
                "start the mouse driver, then KORVE, and run no program that resets the driver")
        md = ("| Symptom | Cause | Check | Cure |\n|---|---|---|---|\n"
              f"| The mouse position stays put | A program reset the mouse driver or set a routine | {prose} | "
              f"{cure} |\n")
        lines = convert(md).splitlines()
        self.assertTrue(all(len(line) <= 79 for line in lines), lines)
        rule = lines[1].split("  ")
        widths = [len(r) for r in rule]
        self.assertEqual(sum(widths) + 2 * 3, max(len(line) for line in lines[1:2]))
        self.assertGreaterEqual(min(widths), md2txt.READABLE, lines)
        self.assertLessEqual(len(lines) - 2, 7, "the row takes no more lines than its longest column needs:\n"
                             + "\n".join(lines))
        words = " ".join(lines[2:]).split()
        self.assertEqual(words.count("KORVEMON"), 1)
        self.assertEqual(words.count("restart"), 1)

    def test_a_table_that_cannot_stand_in_columns_becomes_blocks(self):
        words = " | ".join("x" * 20 for _ in range(5))
        md = "| a | b | c | d | e |\n|---|---|---|---|---|\n| " + words + " |\n"
        lines = convert(md).splitlines()
        self.assertEqual(lines[0], "x" * 20)
        self.assertEqual(lines[1:5], [f"    {h}: " + "x" * 20 for h in "bcde"])

    def test_rendered_lines_keep_the_rules(self):
        with open(os.path.join(HERE, "..", "docs", "interface.md"), encoding="utf-8") as f:
            md = f.read()
        text = convert(md)
        data = dostext.to_dos(text, "INTERFAC.TXT")
        self.assertEqual(dostext.problems("INTERFAC.TXT", data), [])
        # No word of the reference is lost: the names in its tables and text blocks.
        for name in ("KORVE_CHECK_RATE", "old_keyboard_vector", "INT 61 - KORVE - GET TICK COUNT",
                     "Living beside other programs", "KORVECHK"):
            self.assertIn(name, text)


class Failures(unittest.TestCase):
    # (what, Markdown, the line named, words of the reason)
    CASES = [
        ("a text-block line over the width", "x\n\n```text\nok\n" + "y" * 80 + "\n```\n", 5, "80 columns"),
        ("a character without an ASCII form", "fine\n\nna\u00efve text\n", 3, "U+00EF"),
        ("one inside a text block", "```text\n\u20ac 5\n```\n", 2, "U+20AC"),
        ("an image", "text\n![logo](logo.png)\n", 2, "image"),
        ("raw HTML", "a\n\n<div>x</div>\n", 3, "HTML"),
        ("inline HTML", "a <b>bold</b> word\n", 1, "HTML"),
        ("a fence never closed", "a\n\n```text\nb\n", 3, "never closed"),
        ("an open backtick", "one\ntwo `three\n", 2, "backtick"),
        ("a word too long", "a " + "z" * 90 + "\n", 1, "longer than"),
        ("a reference link", "see [this][ref]\n", 1, "reference link"),
        ("rows that do not match the header", "| a | b |\n|---|---|\n| 1 |\n", 3, "cells"),
        ("a separator that does not match the header", "| a | b |\n|---|\n| 1 | 2 |\n", 2, "separator"),
        ("a paragraph wrapped at '1)'", "A second start (status\n1) changes nothing.\n", 2, "'1)'"),
        ("a paragraph wrapped at '2.'", "x\n\nThe answer is in chapter\n2. Read it.\n", 4, "'2.'"),
        ("an item wrapped at '3)'", "- one item that reads\n  on, status\n  3) and more\n", 3, "'3)'"),
        ("a table without leading pipes", "Intro.\n\nAX | what\n---|---\n0 | check\n", 3, "leading '|'"),
        ("a table's row without its pipe", "| AX | what |\n|---|---|\n| 0 | check |\n1 | ticks\n", 4,
         "leading '|'"),
        ("a pipe table inside a paragraph", "Text\nAX | what\n---|---\n", 2, "leading '|'"),
    ]

    def test_each_names_the_file_and_line(self):
        for what, md, line, why in self.CASES:
            with self.subTest(what):
                with self.assertRaises(md2txt.RenderError) as caught:
                    convert(md)
                self.assertTrue(str(caught.exception).startswith(f"doc.md:{line}: "), str(caught.exception))
                self.assertIn(why, str(caught.exception))

    def test_the_command_fails_loudly_and_writes_nothing(self):
        import subprocess
        import tempfile
        with tempfile.TemporaryDirectory() as d:
            src, out = os.path.join(d, "bad.md"), os.path.join(d, "OUT.TXT")
            with open(src, "w", encoding="utf-8") as f:
                f.write("# T\n\n```text\n" + "q" * 85 + "\n```\n")
            r = subprocess.run([sys.executable, os.path.join(HERE, "md2txt.py"), src, out],
                               capture_output=True, text=True)
            self.assertEqual(r.returncode, 1)
            self.assertIn(f"{src}:4: a line of a text block is 85 columns", r.stderr)
            self.assertFalse(os.path.exists(out))


if __name__ == "__main__":
    unittest.main()
