"""check_shipped: what a shipped line may name, a table of lines that leak
and lines that do not, and the pointers into sections."""

import os
import re
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import check_shipped  # noqa: E402

PACKAGED = {"the archive": {"KORVE.COM", "README.TXT", "INTERFAC.TXT", "KIT", "KIT\\KORVE.H", "KORVE.H",
                            "KIT\\FIRST.ASM", "FIRST.ASM", "KIT\\FIRST.C", "FIRST.C"}}
TESTS = re.compile(r"\bKITCLI\b|\bFirstClient\.(?:\*|[A-Z]\w*)")


DEV_FILES = frozenset({"benchmarks.md", "interface.md", "programs.cmake"})
MADE = frozenset({"FIRST.COM", "FIRST.EXE"})


def found(line, name="INTERFAC.TXT", only=None):
    return check_shipped.findings_in(name, line + "\r\n", PACKAGED, TESTS, only, DEV_FILES, MADE)


class Lines(unittest.TestCase):
    # (a line of a shipped text, the words of the finding, or None for none)
    CASES = [
        ("See docs/interface.md for more.", "a path of the source tree"),
        ("the start-up is client/crt0.S", "a path of the source tree"),
        ("figures in BENCHMARKS.md", "a developers' file"),
        ("built by cmake --build build --target bench", "a build tool"),
        ("run ctest -L dist", "a build tool"),
        ("(*tests*: `FirstClient.*`)", "a test"),
        ("tested as kit.guard.m32", "a test"),
        ("in both emulators (*e2e.kit*)", "a test"),
        ("check_first_clients runs it", "a test"),
        ("Run: EXAMPLE, KITCLI", "a test"),
        ("KIT\\DEMO.C shows the rest", "not a file of the archive"),
        ("build kit/example.cpp with g++", "not a file of the archive"),
        ("the client ASMCLI.COM", "not a file of the archive"),
        ("add_client_com(demo DEMO.COM demo.c) in programs.cmake", "a developers' file"),
        # and what may be named
        ("#include \"korve.h\" from kit/korve.h or KIT\\KORVE.H", None),
        ("nasm -f bin -Ikit/ -o FIRST.COM kit/first.asm", None),
        ("wcl -q -bcl=dos -i=kit kit/first.c -fe=FIRST.EXE after owsetenv.sh", None),
        ("add the line to AUTOEXEC.BAT after HIMEM.SYS", None),
        ("offsetof from <stddef.h>", None),
        ("DEMO saves DEMO0001.BMP", None),
        ("the kit. A client", None),
        ("the release kit/ folder holds FIRST.ASM", None),
    ]

    def test_each_line(self):
        for line, why in self.CASES:
            with self.subTest(line):
                got = found(line)
                if why is None:
                    self.assertEqual(got, [])
                else:
                    self.assertTrue(got and all(g.startswith("INTERFAC.TXT:1: ") for g in got), got)
                    self.assertIn(why, " ".join(got))

    def test_only_files_and_only_leaks_split_the_findings(self):
        # README.TXT's names and the kit's are the package's: --only files.
        self.assertEqual(len(found("see KIT\\DEMO.C", "README.TXT", "files")), 1)
        self.assertEqual(found("see KIT\\DEMO.C", "README.TXT", "leaks"), [])
        # A test program named in the reference is a leak, not a named file.
        self.assertEqual(found("the client ASMCLI.COM", only="files"), [])
        self.assertEqual(len(found("the client ASMCLI.COM", only="leaks")), 1)


class Pointers(unittest.TestCase):
    TEXT = "\r\n".join(["Title", "=====", "", "A first client", "--------------", "", "Text.", "",
                        "g++ and gcc -m16 (tested)", "", "More.", ""])

    def test_sections_point_where_they_say(self):
        titles = {"INTERFAC.TXT": check_shipped.sections(self.TEXT), "README.TXT": {"writing a client"}}
        for text, bad in [
                ('see INTERFAC.TXT, section "A first client".', False),
                ('see section\r\n"A first client"', False),
                ('#error "see INTERFAC.TXT, section \\\r\n\\"g++ and gcc -m16\\"."', False),
                ("README's \"Writing a client\"", False),
                ('see INTERFAC.TXT, section "16-bit DOS compilers".', True),
                ("README's \"Building a client\"", True)]:
            with self.subTest(text):
                got = check_shipped.pointer_findings("X.TXT", text + "\r\n", titles)
                self.assertEqual(bool(got), bad, got)


if __name__ == "__main__":
    unittest.main()
