#!/usr/bin/env python3
"""Checks at build time that every text the programs translate is in the
language table, in each of the table's languages.

A text reaches the table's lookup in one of three ways, and the check finds
it in each:

- as the first argument of a translating call in the C++ sources:
  Translate, TranslateWide, TranslateUtf8, TranslateW, TranslateToCodepage,
  GetLocalizedText, GetLocalizedTextW and SetTrayTip (which translates its
  text). The argument counts when it is made of string literals, string
  constants of the sources (kMakerHelpPage) and std::string(...) joined with
  "+"; an argument that is a variable is translated where its text was
  written, and that text carries the mark Translatable(...);
- as the argument of Translatable(...), the mark of a text translated later;
- as a text of a dialog template, which the program translates with the
  dialog (CLocalization::TranslateWindow). Texts without a word (empty ones,
  figures such as "1x" or "70%") read the same in every language and are
  left out.

Each group of sources and dialogs names the text block its program looks
texts up in. A text that is missing from its block, or that lacks a
language, would show in English whatever the user chose: the build stops
and names it.

    check_texts.py --table Languages.xml --sources BLOCK PATH... [--sources BLOCK PATH...]
                   [--dialogs BLOCK FILE.rc...] [--stamp FILE]
"""
import argparse
import json
import os
import re
import sys
import xml.etree.ElementTree as ElementTree

TRANSLATING_CALLS = ("Translate", "TranslateWide", "TranslateUtf8", "TranslateW", "TranslateToCodepage",
                     "GetLocalizedText", "GetLocalizedTextW", "SetTrayTip", "Translatable")
SOURCE_SUFFIXES = (".cpp", ".h", ".hpp", ".inl")
MAY_MATTER = re.compile(r"\b(?:%s)\s*\(|\bk[A-Z]\w*\s*(?:\[\s*\])?\s*=\s*(?:u8|[uUL])?R?\"" % "|".join(TRANSLATING_CALLS))

TOKEN = re.compile(r"""
    (?P<space>\s+)
  | (?P<comment>//[^\n]*|/\*.*?\*/)
  | (?P<raw>(?:u8|[uUL])?R"(?P<delim>[^(\s]*)\((?P<rawtext>.*?)\)(?P=delim)")
  | (?P<string>(?:u8|[uUL])?"(?P<text>(?:[^"\\\n]|\\.)*)")
  | (?P<char>(?:u8|[uUL])?'(?:[^'\\\n]|\\.)*')
  | (?P<name>[A-Za-z_]\w*)
  | (?P<number>\.?\d(?:[\w.']|[eEpP][+-])*)
  | (?P<punct>::|->|\+\+|--|<<|>>|&&|\|\||[-+*/%=!<>&|^~?:;,.(){}\[\]#\\@$`])
""", re.S | re.X)


class Token:
    def __init__(self, kind, value, line):
        self.kind, self.value, self.line = kind, value, line


def unescape(body):
    """The bytes of a C++ string literal's body."""
    out = bytearray()
    i = 0
    simple = {"n": 10, "t": 9, "r": 13, "a": 7, "b": 8, "f": 12, "v": 11, "\\": 92, "'": 39, '"': 34, "?": 63}
    while i < len(body):
        c = body[i]
        if c != "\\":
            out += c.encode("utf-8")
            i += 1
            continue
        e = body[i + 1]
        if e in simple:
            out.append(simple[e])
            i += 2
        elif e == "x":
            digits = re.match(r"[0-9A-Fa-f]+", body[i + 2:]).group(0)
            out.append(int(digits, 16) & 0xFF)
            i += 2 + len(digits)
        elif e in "uU":
            n = 4 if e == "u" else 8
            out += chr(int(body[i + 2:i + 2 + n], 16)).encode("utf-8")
            i += 2 + n
        else:
            digits = re.match(r"[0-7]{1,3}", body[i + 1:]).group(0)
            out.append(int(digits, 8) & 0xFF)
            i += 1 + len(digits)
    return bytes(out)


def decode(data):
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        return data.decode("cp1252", errors="replace")


def tokenize(text):
    tokens = []
    line = 1
    pos = 0
    while pos < len(text):
        m = TOKEN.match(text, pos)
        if not m:
            tokens.append(Token("other", text[pos], line))
            line += text[pos] == "\n"
            pos += 1
            continue
        kind = None
        for group in ("space", "comment", "raw", "string", "char", "name", "number", "punct"):
            if m.group(group) is not None:
                kind = group
                break
        if kind == "raw":
            tokens.append(Token("string", m.group("rawtext").encode("utf-8"), line))
        elif kind == "string":
            tokens.append(Token("string", unescape(m.group("text")), line))
        elif kind not in ("space", "comment"):
            tokens.append(Token(kind, m.group(0), line))
        line += m.group(0).count("\n")
        pos = m.end()
    return tokens


CONSTANT_NAME = re.compile(r"k[A-Z]\w*$")


def find_constants(tokens, constants):
    """String constants, named as constants are (kMakerHelpPage):
    kName = "literal"; in any declaration form."""
    for i, t in enumerate(tokens):
        if t.kind != "name" or not CONSTANT_NAME.match(t.value):
            continue
        j = i + 1
        if [x.value for x in tokens[j:j + 2]] == ["[", "]"]:
            j += 2
        if j + 1 >= len(tokens) or tokens[j].value != "=" or tokens[j + 1].kind != "string":
            continue
        j += 1
        value = b""
        while j < len(tokens) and tokens[j].kind == "string":
            value += tokens[j].value
            j += 1
        if j < len(tokens) and tokens[j].value in (";", ","):
            constants.setdefault(t.value, set()).add(value)


def first_argument(tokens, open_index):
    """The tokens of the first argument of the call whose "(" is at open_index."""
    depth = 0
    for j in range(open_index + 1, len(tokens)):
        v = tokens[j].value
        if v in ("(", "[", "{"):
            depth += 1
        elif v in (")", "]", "}"):
            if depth == 0:
                return tokens[open_index + 1:j]
            depth -= 1
        elif v == "," and depth == 0:
            return tokens[open_index + 1:j]
    return None


def evaluate(tokens, constants):
    """The bytes of an argument made of literals, constants, std::string(...)
    and "+"; None for anything else."""
    parts = []
    i = 0
    expect_term = True
    while i < len(tokens):
        t = tokens[i]
        if not expect_term:
            if t.value != "+":
                return None
            expect_term = True
            i += 1
            continue
        if t.kind == "string":
            value = b""
            while i < len(tokens) and tokens[i].kind == "string":
                value += tokens[i].value
                i += 1
            parts.append(value)
        elif [x.value for x in tokens[i:i + 4]] == ["std", "::", "string", "("] or t.value == "(":
            start = i + 3 if t.value == "std" else i
            inner = first_argument(tokens, start)
            if inner is None or start + 1 + len(inner) >= len(tokens) or tokens[start + 1 + len(inner)].value != ")":
                return None
            value = evaluate(inner, constants)
            if value is None:
                return None
            parts.append(value)
            i = start + 2 + len(inner)
        elif t.kind == "name" and len(constants.get(t.value, ())) == 1:
            parts.append(next(iter(constants[t.value])))
            i += 1
        else:
            return None
        expect_term = False
    return b"".join(parts) if parts and not expect_term else None


def source_files(paths):
    for path in paths:
        if os.path.isfile(path):
            yield path
            continue
        for folder, dirs, files in os.walk(path):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.join(folder, name)


def source_texts(files, constants):
    """(text, where) of every translated text of the files."""
    found = []
    for path, tokens in files:
        for i in range(len(tokens) - 1):
            t = tokens[i]
            if t.kind != "name" or t.value not in TRANSLATING_CALLS or tokens[i + 1].value != "(":
                continue
            argument = first_argument(tokens, i + 1)
            value = evaluate(argument, constants) if argument else None
            if value is not None:
                found.append((decode(value), "%s:%d" % (path, t.line)))
    return found


DIALOG = re.compile(r"^\s*\w+\s+DIALOG(?:EX)?\b", re.M)
RC_STRING = r'"((?:[^"]|"")*)"'
CAPTION = re.compile(r"^\s*CAPTION\s+" + RC_STRING, re.M)
CONTROL = re.compile(r"^\s*[A-Z][A-Z0-9]*\s+" + RC_STRING, re.M)
WORD = re.compile(r"[^\W\d_]{2}")


def dialog_texts(path):
    """(text, where) of every caption and control text of the dialogs in an
    .rc file that holds a word."""
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    found = []
    for m in DIALOG.finditer(text):
        begin = re.compile(r"^\s*BEGIN\b", re.M).search(text, m.end())
        end = re.compile(r"^\s*END\b", re.M).search(text, begin.end()) if begin else None
        if not end:
            continue
        header = text[m.end():begin.start()]
        body_start = begin.end()
        pieces = [(c, m.end() + c.start()) for c in CAPTION.finditer(header)]
        pieces += [(c, body_start + c.start()) for c in CONTROL.finditer(text[body_start:end.start()])]
        for match, offset in pieces:
            value = match.group(1).replace('""', '"')
            if WORD.search(value):
                found.append((value, "%s:%d" % (path, text.count("\n", 0, offset + 1) + 1)))
    return found


def read_table(path):
    """(language tags, {block: {key: set of tags with a text}})."""
    root = ElementTree.parse(path).getroot()
    languages = [l.get("Tag") for l in root.iter("Language")]
    blocks = {}
    for block in root.findall("TextBlock"):
        keys = blocks.setdefault(block.get("Tag"), {})
        for var in block.findall("Var"):
            key = var.get("Tag")
            tags = keys.setdefault(key, set())
            for string in var.findall("String"):
                if string.get("Text") or key == "":
                    tags.add(string.get("Lang"))
    return languages, blocks


def check(table, groups):
    """groups: (block, [(text, where)]). The faults found and the number of
    texts checked."""
    languages, blocks = table
    texts = {}
    for block, found in groups:
        for text, where in found:
            texts.setdefault((block, text), []).append(where)
    faults = []
    for (block, text), places in texts.items():
        shown = json.dumps(text, ensure_ascii=False)
        where = ", ".join(places)
        keys = blocks.get(block, {})
        if text not in keys:
            faults.append('%s (%s) is not in the text block "%s"' % (shown, where, block))
            continue
        missing = [tag for tag in languages if tag not in keys[text]]
        if missing:
            faults.append('%s (%s) has no text in %s in the text block "%s"'
                          % (shown, where, ", ".join(missing), block))
    return faults, len(texts)


def main(argv=None):
    ap = argparse.ArgumentParser(description="Checks that every translated text is in the language table")
    ap.add_argument("--table", required=True)
    ap.add_argument("--sources", nargs="+", action="append", default=[], metavar="BLOCK PATH",
                    help="a text block and the source files or folders whose texts are looked up in it")
    ap.add_argument("--dialogs", nargs="+", action="append", default=[], metavar="BLOCK FILE",
                    help="a text block and the .rc files whose dialogs are translated in it")
    ap.add_argument("--stamp")
    a = ap.parse_args(argv)

    parsed = []
    for block, *paths in a.sources:
        files = []
        for path in source_files(paths):
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            # Only files with a translating call or a string constant need
            # the tokens.
            if MAY_MATTER.search(text):
                files.append((path, tokenize(text)))
        parsed.append((block, files))
    constants = {}
    for _, files in parsed:
        for _, tokens in files:
            find_constants(tokens, constants)
    groups = [(block, source_texts(files, constants)) for block, files in parsed]
    for block, *files in a.dialogs:
        for path in files:
            groups.append((block, dialog_texts(path)))

    faults, count = check(read_table(a.table), groups)
    table_name = os.path.basename(a.table)
    for fault in faults:
        print("check_texts: %s" % fault, file=sys.stderr)
    if faults:
        print("check_texts: %d of %d translated texts are missing from %s" % (len(faults), count, table_name),
              file=sys.stderr)
        return 1
    if a.stamp:
        with open(a.stamp, "w") as f:
            f.write("%d translated texts, each in every language of %s\n" % (count, table_name))
    return 0


if __name__ == "__main__":
    sys.exit(main())
