#!/usr/bin/env python3
"""The build's check of the language table on small programs: it passes when
every translated text is in the table in each language, and fails, naming
the text and where it is written, when one is missing or lacks a language.

    test_check_texts.py --check SCRIPT --table FILE --work DIR
"""
import argparse
import os
import subprocess
import sys
import textwrap
import unittest

ARGS = None

RENDERER = "Screensaver"
SETTINGS = "Screensaver Settings Dialog"

# The forms a renderer text takes on its way to the table.
GOOD_RENDERER = r'''
    constexpr const char* kSupportMail = "support@example.com";
    std::vector<CommandKey> GetCommandKeys()
    {
        return {{VK_F1, "F1", Translatable("- Help")}};
    }
    void Show(const std::string& text)
    {
        // Translate("Not a call: a comment") and "Translate(\"a text\")" are no calls.
        std::string name = Translate(text);  // a variable: translated where it was written
        MessageBoxW(nullptr, GetLocalizedTextW(std::string("Please write us at ") + kSupportMail).c_str(),
                    GetLocalizedTextW("Err" "or!").c_str(), MB_ICONERROR);
    }
'''

GOOD_SETTINGS = r'''
    void Fail() { ShowError(TranslateUtf8("Error!")); }
'''

GOOD_DIALOGS = r'''
    IDD_SETTINGS DIALOGEX 0, 0, 300, 280
    STYLE DS_SETFONT | WS_POPUP | WS_CAPTION
    CAPTION ""
    FONT 8, "MS Shell Dlg", 0, 0, 0x1
    BEGIN
        RTEXT           "Music:", IDC_STATIC, 0, 88, 90, 10
        CONTROL         "", IDC_MUSIC_SLIDER, TRACKBAR_CLASSA, TBS_NOTICKS | WS_TABSTOP, 97, 87, 151, 12
        LTEXT           "70%", IDC_MUSIC_LABEL, 251, 88, 90, 10
        COMBOBOX        IDC_LANGUAGE, 100, 184, 146, 100, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP
    END
'''


def write(name, text):
    path = os.path.join(ARGS.work, name)
    with open(path, "w", encoding="utf-8") as f:
        f.write(textwrap.dedent(text))
    return path


def run_check(name, renderer, settings, dialogs):
    stamp = os.path.join(ARGS.work, name + ".txt")
    if os.path.exists(stamp):
        os.remove(stamp)
    command = [sys.executable, "-B", ARGS.check, "--table", ARGS.table,
               "--sources", RENDERER, write(name + "-renderer.cpp", renderer),
               "--sources", SETTINGS, write(name + "-settings.cpp", settings),
               "--dialogs", SETTINGS, write(name + ".rc", dialogs), "--stamp", stamp]
    result = subprocess.run(command, capture_output=True, text=True, encoding="utf-8")
    return result, stamp


class TextCheck(unittest.TestCase):
    def test_every_translated_text_in_every_language_passes(self):
        result, stamp = run_check("good", GOOD_RENDERER, GOOD_SETTINGS, GOOD_DIALOGS)
        self.assertEqual(0, result.returncode, result.stderr)
        with open(stamp) as f:
            # "- Help", the mail text, "Error!" twice (each program's block)
            # and the dialog's "Music:"; not the comment, the variable, the
            # empty texts or the figures.
            self.assertEqual("5 translated texts, each in every language of Languages.xml\n", f.read())

    def test_missing_texts_stop_the_check_and_are_named(self):
        cases = [
            # (what, renderer source, settings source, dialogs, the line expected)
            ("a text not in the table",
             'void Stop() { SetTrayTip("Wallpaper stopped", 3.0f); }',
             GOOD_SETTINGS, GOOD_DIALOGS,
             '"Wallpaper stopped" (%s-renderer.cpp:1) is not in the text block "Screensaver"'),
            ("a text without its German",
             'void Stop() { SetTrayTip("Wallpaper has been stopped.", 3.0f); }', GOOD_SETTINGS, GOOD_DIALOGS,
             '"Wallpaper has been stopped." (%s-renderer.cpp:1) has no text in de in the text block "Screensaver"'),
            ("an empty German text",
             'auto start = GetLocalizedTextW("Start");', GOOD_SETTINGS, GOOD_DIALOGS,
             '"Start" (%s-renderer.cpp:1) has no text in de in the text block "Screensaver"'),
            ("a renderer text in the settings program's block",
             GOOD_RENDERER, 'auto help = TranslateUtf8("- Help");', GOOD_DIALOGS,
             '"- Help" (%s-settings.cpp:1) is not in the text block "Screensaver Settings Dialog"'),
            ("a dialog's text",
             GOOD_RENDERER, GOOD_SETTINGS, GOOD_DIALOGS.replace('CAPTION ""', 'CAPTION "Configuration"'),
             '"Configuration" (%s.rc:4) is not in the text block "Screensaver Settings Dialog"'),
        ]
        for index, (what, renderer, settings, dialogs, expected) in enumerate(cases):
            with self.subTest(what):
                name = "bad%d" % index
                result, stamp = run_check(name, renderer, settings, dialogs)
                self.assertEqual(1, result.returncode, result.stderr)
                self.assertFalse(os.path.exists(stamp))
                self.assertIn("check_texts: " + expected % os.path.join(ARGS.work, name), result.stderr)
                self.assertIn("check_texts: 1 of ", result.stderr)


if __name__ == "__main__":
    ap = argparse.ArgumentParser()
    ap.add_argument("--check", required=True)
    ap.add_argument("--table", required=True)
    ap.add_argument("--work", required=True)
    ARGS, rest = ap.parse_known_args()
    os.makedirs(ARGS.work, exist_ok=True)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
