#!/usr/bin/env python3
"""Tests of check_includes.py on small source trees of its own."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_includes.py")

# Settings log through the diagnostics, the diagnostics use the texts: fine
# as long as the texts include neither.
LAYERED = {
    "core/config/app_settings.h": "",
    "core/config/app_settings.cpp": '#include "core/config/app_settings.h"\n#include "core/diagnostics/crash_log.h"\n',
    "core/diagnostics/crash_log.h": "",
    "core/diagnostics/codec_inventar.cpp": '#include "l10n/app_localizations.h"\n',
    "l10n/app_localizations.h": "",
    "l10n/locale_controller.cpp": '#include "l10n/app_localizations.h"\n',
    "features/shared/routes.h": "",
    "features/live/live_screen.h": '#include "features/shared/routes.h"\n',
    "features/vod/vod_list_screen.h": "",
    "features/vod/vod_rows.h": "",
    "features/home/home_shell.cpp": '#include "features/live/live_screen.h"\n#include "features/vod/vod_list_screen.h"\n',
    "app/app_routes.cpp": '#include "features/live/live_screen.h"\n',
}


def run_check(files):
    with tempfile.TemporaryDirectory() as root:
        src = os.path.join(root, "src")
        for rel, text in files.items():
            path = os.path.join(src, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        done = subprocess.run([sys.executable, CHECK, src], capture_output=True, text=True, check=False)
        return done.returncode, done.stdout


class IncludeCheck(unittest.TestCase):
    def test_a_layered_tree_passes(self):
        rc, out = run_check(LAYERED)
        self.assertEqual(rc, 0, out)

    def test_cycles_through_the_texts_and_the_layers_are_refused(self):
        cases = {
            "texts include the settings": ("l10n/locale_controller.cpp", '#include "core/config/app_settings.h"\n',
                                           ["l10n", "core/config", "core/diagnostics"]),
            "texts include the log": ("l10n/app_localizations.cpp", '#include "core/diagnostics/crash_log.h"\n',
                                      ["l10n", "core/diagnostics"]),
        }
        for name, (rel, text, members) in cases.items():
            with self.subTest(name):
                files = dict(LAYERED)
                files[rel] = files.get(rel, "") + text
                rc, out = run_check(files)
                self.assertEqual(rc, 1, out)
                cycle = next((line for line in out.splitlines() if "include cycle between" in line), "")
                for member in members:
                    self.assertIn(member, cycle, out)
                self.assertIn(f"{rel} includes", cycle)

    def test_a_feature_includes_only_shared_headers_of_others(self):
        cases = {
            "a helper of another feature": ("features/live/live_rows.cpp", '#include "features/vod/vod_rows.h"\n', 1),
            "a screen of another feature": ("features/live/live_rows.cpp", '#include "features/vod/vod_list_screen.h"\n', 1),
            "a shared header": ("features/live/live_rows.cpp", '#include "features/shared/routes.h"\n', 0),
            "its own header": ("features/vod/vod_rows.cpp", '#include "features/vod/vod_rows.h"\n', 0),
        }
        for name, (rel, text, expected) in cases.items():
            with self.subTest(name):
                files = dict(LAYERED)
                files[rel] = text
                rc, out = run_check(files)
                self.assertEqual(rc, expected, out)
                if expected:
                    self.assertIn(f"VIOLATION: {rel} includes", out)


if __name__ == "__main__":
    unittest.main()
