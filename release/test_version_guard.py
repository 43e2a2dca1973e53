"""The version guard compares the whole version: a table of ident texts and
licence lines against versions, and the tree as it is."""

import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import version_guard  # noqa: E402


class Ident(unittest.TestCase):
    # (project version, ident text, whether the guard lets it pass)
    CASES = [
        ("1.0", "KORVE v1.0 for 386+ in DOS", True),
        ("1.1", "KORVE v1.0 for 386+ in DOS", False),      # a 1.1 release with a 1.0 ident
        ("1.0", "KORVE v1.1 for 386+ in DOS", False),
        ("1.0", "KORVE v1.01 for 386+ in DOS", False),     # more digits after the point
        ("1.01", "KORVE v1.0 for 386+ in DOS", False),
        ("1.0", "KORVE v11.0 for 386+ in DOS", False),     # more digits before it
        ("2.0", "KORVE v1.0 for 386+ in DOS", False),
        ("1.0", "KORVE v1.0.1 for 386+ in DOS", False),
        ("1.0", "KORVE v1.0for 386+ in DOS", False),       # no blank after the number
        ("1.0", "KORVE 1.0 for 386+ in DOS", False),       # no v
        ("12.3", "KORVE v12.3 for 386+ in DOS", True),
    ]

    def test_each_pair(self):
        for version, text, passes in self.CASES:
            with self.subTest(version=version, text=text):
                self.assertEqual(version_guard.ident_problem(version, text) is None, passes,
                                 version_guard.ident_problem(version, text))

    def test_licence_lines(self):
        for version, line, passes in [
                ("1.0", "/* KORVE client kit 1.0. MIT licence: see LICENSE.TXT. */", True),
                ("1.1", "/* KORVE client kit 1.0. MIT licence: see LICENSE.TXT. */", False),
                ("1.0", "; KORVE client kit 1.01. MIT licence: see LICENSE.TXT.", False),
                ("1.0", "/* korve.h: the client interface */", False)]:
            with self.subTest(version=version, line=line):
                self.assertEqual(version_guard.licence_problem(version, line) is None, passes)


class Tree(unittest.TestCase):
    def setUp(self):
        self.tree = tempfile.mkdtemp()
        shutil.copytree(os.path.join(HERE, "..", "kit"), os.path.join(self.tree, "kit"))

    def tearDown(self):
        shutil.rmtree(self.tree)

    def test_the_kit_names_the_project_version_and_no_other(self):
        with open(os.path.join(HERE, "..", "CMakeLists.txt")) as f:
            import re
            version = re.search(r"project\(korve VERSION (\d+\.\d+)", f.read()).group(1)
        self.assertEqual(version_guard.problems(self.tree, version), [])
        major, minor = version.split(".")
        found = version_guard.problems(self.tree, f"{major}.{int(minor) + 1}")
        self.assertIn("kit/korve.h", " ".join(found))
        self.assertIn("kit/korve.inc", " ".join(found))

    def test_one_stale_file_is_named(self):
        path = os.path.join(self.tree, "kit", "korve.inc")
        with open(path) as f:
            text = f.read()
        with open(path, "w") as f:
            f.write(text.replace('"KORVE v', '"KORVE v9', 1))
        found = version_guard.problems(self.tree, "1.0")
        self.assertEqual(len(found), 1, found)
        self.assertTrue(found[0].startswith("kit/korve.inc: "), found)


if __name__ == "__main__":
    unittest.main()
