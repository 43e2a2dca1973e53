"""The DOS text rules: each rule against a small file that breaks only it,
files that keep them all, and the checker's command line on a bad file."""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import dostext  # noqa: E402

GOOD_DOC = b"KORVE 1.0\r\n=========\r\n\r\n  0  installed\r\nCOPY A:\\*.* C:\\KORVE\r\n" + b"x" * 79 + b"\r\n"


class Rules(unittest.TestCase):
    # (name, contents, the rule broken, on which line)
    BAD = [
        ("README.TXT", b"one\ntwo\r\n", "crlf", 1),
        ("README.TXT", b"one\r\ntwo", "crlf", 0),
        ("README.TXT", b"one\rtwo\r\n", "crlf", 1),
        ("README.TXT", b"caf\xc3\xa9\r\n", "ascii", 1),
        ("README.TXT", b"a\x1atab\r\n", "ascii", 1),
        ("README.TXT", b"a\tb\r\n", "ascii", 1),
        ("KIT/KORVE.H", b"int a;\r\n/* \xe9 */\r\n", "ascii", 2),
        ("README.TXT", b"ok\r\n" + b"y" * 80 + b"\r\n", "width", 2),
        ("KORVE.LSM", b"Title: KORVE \r\n", "trailing", 1),
        ("README.TXT", b"Run `KORVE` first.\r\n", "markdown", 1),
        ("README.TXT", b"## Installing\r\n", "markdown", 1),
        ("README.TXT", b"| status | meaning |\r\n", "markdown", 1),
        ("README.TXT", b"see [the reference](INTERFAC.TXT)\r\n", "markdown", 1),
        ("README.TXT", b"this is **important**\r\n", "markdown", 1),
        ("README.TXT", b"this is *important* too\r\n", "markdown", 1),
        ("README.TXT", b"line<br>break\r\n", "markdown", 1),
        ("README.TXT", b"A &amp; B\r\n", "markdown", 1),
        ("README.TXT.BAK", GOOD_DOC, "name", 0),
        ("readme.txt", GOOD_DOC, "name", 0),
        ("INTERFACE.TXT", GOOD_DOC, "name", 0),
        ("KIT/EXAMPLE.CPPX", b"x\r\n", "name", 0),
        ("MY KIT/A.H", b"x\r\n", "name", 0),
    ]

    def test_each_fault_is_found_with_its_line(self):
        for name, data, rule, line in self.BAD:
            with self.subTest(name=name, data=data[:30]):
                found = dostext.problems(name, data)
                self.assertIn((line, rule), [(p.line, p.rule) for p in found], found)

    def test_files_that_keep_the_rules_pass(self):
        good = [
            ("README.TXT", GOOD_DOC),
            ("KORVE.LSM", b"Begin3\r\nTitle:          KORVE\r\nEnd\r\n"),
            # A source may hold tabs and long lines; ticks * 5 and *.COM are no emphasis.
            ("KIT/KORVE.H", b"#define A\t1\r\n/* " + b"z" * 120 + b" */\r\n"),
            ("README.TXT", b"ticks * 1193182 / clocks; COPY *.COM; 2 * a * b\r\n"),
            ("KIT/KORVE.INC", b"mov ax, [es:di]\r\n"),
            ("KORVE.COM", b"\xe9\x00\x01\n\r"),   # a program is no text
        ]
        for name, data in good:
            with self.subTest(name=name):
                self.assertEqual(dostext.problems(name, data), [])

    def test_the_checker_fails_on_a_bad_file_and_names_it(self):
        with tempfile.TemporaryDirectory() as d:
            bad, good = os.path.join(d, "README.TXT"), os.path.join(d, "OTHER.TXT")
            with open(bad, "wb") as f:
                f.write(b"fine\r\n## Heading\n")
            with open(good, "wb") as f:
                f.write(GOOD_DOC)
            script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "dostext.py")
            r = subprocess.run([sys.executable, script, good, bad], capture_output=True, text=True)
            self.assertEqual(r.returncode, 1, r.stdout)
            self.assertIn(f"{bad}:2: crlf", r.stdout)
            self.assertIn(f"{bad}:2: markdown", r.stdout)
            self.assertNotIn(good, r.stdout)
            r = subprocess.run([sys.executable, script, good], capture_output=True, text=True)
            self.assertEqual((r.returncode, r.stdout), (0, ""))

    def test_to_dos_makes_cr_lf_and_refuses_what_breaks_a_rule(self):
        self.assertEqual(dostext.to_dos("a\nb\n", "A.TXT"), b"a\r\nb\r\n")
        self.assertEqual(dostext.to_dos("a\nb", "A.TXT"), b"a\r\nb\r\n")
        with self.assertRaisesRegex(ValueError, r"A\.TXT:2: ascii"):
            dostext.to_dos("a\n\u00e9\n", "A.TXT")


if __name__ == "__main__":
    unittest.main()
