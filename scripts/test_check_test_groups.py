#!/usr/bin/env python3
"""Tests of check_test_groups.py on small test files of its own."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_test_groups.py")

# A test file with the helpers of a case in front of its test class.
TEST = """
{helpers}
class {cls} : public QObject {{
    Q_OBJECT
private Q_SLOTS:
    void counts() {{ QCOMPARE(QStringLiteral("x // y").size(), 1'000 - 994); }}
}};

QTEST_MAIN({cls})
#include "{name}.moc"
"""

ANONYMOUS = "namespace {\nstruct Fixture { int size() const { return 1; } };\nQString label() { return {}; }\n} // namespace\n"
OUTSIDE = "struct Fixture { int size() const { return 2; } };\n"

def run_check(files):
    with tempfile.TemporaryDirectory() as root:
        paths = []
        for name, text in files.items():
            paths.append(os.path.join(root, name))
            with open(paths[-1], "w", encoding="utf-8") as f:
                f.write(text)
        stamp = os.path.join(root, "stamp")
        done = subprocess.run([sys.executable, CHECK, "--stamp", stamp] + paths,
                              capture_output=True, text=True, check=False)
        return done.returncode, done.stderr, os.path.exists(stamp)


class TestGroupNames(unittest.TestCase):
    def test_names_two_files_share_are_refused(self):
        cases = {
            # title: (helpers of the first file, of the second, the name refused or None)
            "helpers in anonymous namespaces": (ANONYMOUS, ANONYMOUS, None),
            "a helper struct outside in one file": (OUTSIDE, ANONYMOUS, None),
            "a helper struct outside in both": (OUTSIDE, OUTSIDE, "Fixture"),
            "a helper function outside in both": ("QString label() { return {}; }\n",
                                                  "QString label() { return QString(); }\n", "label()"),
            "a helper in a named namespace": ("namespace vyl::test {\nstruct Fixture {};\n}\n", OUTSIDE, "Fixture"),
            "file-local static functions": ("static QString label() { return {}; }\n",
                                            "static QString label() { return {}; }\n", None),
        }
        for title, (first, second, name) in cases.items():
            with self.subTest(title):
                rc, err, stamped = run_check({
                    "tst_a.cpp": TEST.format(helpers=first, cls="TestA", name="tst_a"),
                    "tst_b.cpp": TEST.format(helpers=second, cls="TestB", name="tst_b"),
                })
                self.assertEqual(rc, 1 if name else 0, err)
                self.assertEqual(stamped, not name)
                if name:
                    self.assertIn(name + " is defined outside an anonymous namespace", err)

    def test_one_test_class_name_in_two_files_is_refused(self):
        rc, err, _ = run_check({
            "tst_a.cpp": TEST.format(helpers="", cls="TestA", name="tst_a"),
            "tst_b.cpp": TEST.format(helpers="", cls="TestA", name="tst_b"),
        })
        self.assertEqual(rc, 1, err)
        self.assertIn("TestA", err)


if __name__ == "__main__":
    unittest.main()
