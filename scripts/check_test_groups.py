#!/usr/bin/env python3
"""Refuses names that two test files of one test executable both define.

The test files of a folder are linked into one executable
(tests/CMakeLists.txt). A class or function that two of them define outside an
anonymous namespace with the same name breaks the one-definition rule: the
linker keeps one of the inline definitions for both files without a word.
Usage: check_test_groups.py [--stamp FILE] TEST_FILE...; exits 1 naming each
such name, with a hint to put the helper into an anonymous namespace.
"""

import re
import sys
from collections import defaultdict

LEXEMES = re.compile(r'R"(\w*)\((?:.|\n)*?\)\1"|"(?:\\.|[^"\\\n])*"|(?<![\w])\'(?:\\.|[^\'\\\n])*\'|//[^\n]*|/\*(?:.|\n)*?\*/')
DIRECTIVE = re.compile(r'^[ \t]*#(?:[^\n]*\\\n)*[^\n]*', re.M)
# A macro call standing alone on its line (Q_DECLARE_METATYPE(T), QTEST_MAIN(T)).
MACRO_LINE = re.compile(r'^[ \t]*[A-Z_][A-Z0-9_]*\([^;{}\n]*\)[ \t]*$', re.M)
BLOCK = re.compile(r'\bnamespace\b\s*([\w:]*)\s*(?:\[\[[^\]]*\]\]\s*)?\{|extern\s*""\s*\{|[{};]')
TYPE = re.compile(r'^(?:template\s*<.*>\s*)?(?:class|struct|union|enum(?:\s+(?:class|struct))?)\s+(?:\[\[[^\]]*\]\]\s*)?(\w+)\b', re.S)
FUNCTION = re.compile(r'(~?\w+)\s*\((?:[^()]|\([^()]*\))*\)[^()]*$', re.S)


def clean(text):
    text = LEXEMES.sub(lambda m: ' ' if m.group(0)[0] == '/' else '""', text)
    text = DIRECTIVE.sub('', text)
    return MACRO_LINE.sub('', text)


def shared_names(text):
    """Names of types and functions the file defines with external linkage."""
    text = clean(text)
    names = set()
    scopes = []  # 'named' / 'anonymous' namespace, or 'other' (any other braces)
    last = 0
    for m in BLOCK.finditer(text):
        token = m.group(0)
        statement = text[last:m.start()].strip()
        last = m.end()
        if token.startswith('namespace') or token.startswith('extern'):
            scopes.append('anonymous' if token.startswith('namespace') and not m.group(1) else 'named')
            continue
        if token == '}':
            if scopes:
                scopes.pop()
            continue
        if token == ';' or not all(s == 'named' for s in scopes):
            if token == '{':
                scopes.append('other')
            continue
        scopes.append('other')
        if not statement or re.search(r'\bstatic\b|=\s*$|\busing\b', statement):
            continue
        if t := TYPE.match(statement):
            names.add(t.group(1))
        elif (f := FUNCTION.search(statement)) and '::' not in statement.split('(')[0]:
            names.add(f.group(1) + '()')
    return names


def main(argv):
    stamp = None
    if len(argv) > 2 and argv[1] == '--stamp':
        stamp, argv = argv[2], argv[2:]
    owners = defaultdict(list)
    for path in argv[1:]:
        with open(path, encoding='utf-8') as f:
            for name in shared_names(f.read()):
                owners[name].append(path)
    clashes = {n: p for n, p in owners.items() if len(p) > 1}
    for name, paths in sorted(clashes.items()):
        print(f"{name} is defined outside an anonymous namespace in {', '.join(paths)}, which are linked "
              "into one test executable: put the helper into `namespace { }` or give it a name of its own.",
              file=sys.stderr)
    if clashes:
        return 1
    if stamp:
        with open(stamp, 'w', encoding='utf-8') as f:
            f.write('ok\n')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
