#!/usr/bin/env python3
"""Checks that the functions building screens stay short.

In src/features and src/app, a function whose name starts with `build`, or a
constructor of a class whose name ends in `Screen` or `Page`, may have at most
LIMIT lines from its opening to its closing brace. Longer ones are split into
short named functions that each build one part (a header, a row, a panel).

The scanner is a simple brace matcher over the .cpp files: comments, string
and character literals are blanked first; namespace blocks are entered, class
and variable blocks skipped, and every other brace block after a parameter list
is a function body.

Usage: check_function_length.py <src folder> [--all N]
  Prints every function over the limit and exits 1 when one is not in KNOWN.
  --all N lists every function of any name over N lines (nothing fails).
"""

import os
import re
import sys

LIMIT = 60
FOLDERS = ("features", "app")

# Functions over the limit accepted for the time being ("Class::function" or a
# free function's name), each while it is being split.
KNOWN: set[str] = set()

IDENT_TAIL = re.compile(r"(~?[A-Za-z_]\w*(?:\s*::\s*~?[A-Za-z_]\w*)*)\s*(?:<[^()]*>)?\s*$")


def blank_literals(text):
    """text with comments, strings and characters replaced by spaces (newlines kept)."""
    out = []
    i = 0
    n = len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")) \
                or (c in "uUL8" and re.match(r'(?:u8|u|U|L)R"', text[i:i + 4])
                    and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_"))):
            q = text.find('"', i)
            p = text.find("(", q)
            delim = text[q + 1:p]
            end = text.find(")" + delim + '"', p)
            j = n if end < 0 else end + len(delim) + 2
            out.append(" " * (q + 1 - i) + re.sub(r"[^\n]", " ", text[q + 1:j - 1]) + ('"' if j <= n else ""))
            i = j
        elif c in "\"'":
            if c == "'" and i > 0 and text[i - 1].isalnum() and i + 1 < n and text[i + 1].isalnum():
                out.append(c)  # digit separator
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(c + " " * (j - i - 2) + c if j - i >= 2 else c)
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def strip_preprocessor(text):
    """Preprocessor lines (with continuations) blanked."""
    lines = text.split("\n")
    out = []
    cont = False
    for line in lines:
        if cont or line.lstrip().startswith("#"):
            cont = line.rstrip().endswith("\\")
            out.append("")
        else:
            out.append(line)
    return "\n".join(out)


def matching(text, i, open_c, close_c):
    """Index of the bracket closing the one at i."""
    depth = 0
    for j in range(i, len(text)):
        if text[j] == open_c:
            depth += 1
        elif text[j] == close_c:
            depth -= 1
            if depth == 0:
                return j
    return len(text) - 1


def function_name(head):
    """The qualified name of the function whose signature is head, or None."""
    depth = 0
    for k, ch in enumerate(head):
        if ch in "([":
            if depth == 0 and ch == "(":
                m = IDENT_TAIL.search(head[:k])
                if not m:
                    return None
                before = head[:m.start()]
                if re.search(r"(^|[^=!<>])=\s*$|\breturn\s*$", before) or "=" in re.sub(r"[=!<>]=|operator\s*\S+", "", before):
                    return None
                return re.sub(r"\s+", "", m.group(1))
            depth += 1
        elif ch in ")]":
            depth -= 1
    return None


def has_init_list(head):
    """True when head (a constructor signature so far) has begun its member initializers."""
    p = head.find("(")
    if p < 0:
        return False
    close = matching(head, p, "(", ")")
    rest = head[close + 1:]
    return re.search(r"(^|[^:]):([^:]|$)", rest) is not None


def functions(text):
    """(name, first line, last line) of every function body at namespace level."""
    clean = strip_preprocessor(blank_literals(text))
    found = []
    head_start = 0
    i = 0
    n = len(clean)
    while i < n:
        c = clean[i]
        if c in ";}":
            head_start = i + 1
        elif c == "{":
            head = clean[head_start:i]
            stripped = " ".join(head.split())
            if re.match(r"^(inline\s+)?namespace\b", stripped) or re.match(r'^extern\s*"', stripped):
                head_start = i + 1  # enter the namespace
            elif re.search(r"\b(class|struct|union|enum)\b[^()]*$", stripped) or "(" not in stripped:
                end = matching(clean, i, "{", "}")
                i = end  # skip class or variable block
                head_start = end + 1
                # a trailing ';' ends it
            else:
                name = function_name(head)
                if name is None:
                    end = matching(clean, i, "{", "}")
                    i = end
                    head_start = end + 1
                elif has_init_list(head) and re.search(r"[\w>]\s*$", head):
                    i = matching(clean, i, "{", "}")  # a member's brace initializer
                else:
                    end = matching(clean, i, "{", "}")
                    first = clean.count("\n", 0, i) + 1
                    last = clean.count("\n", 0, end) + 1
                    found.append((name, first, last))
                    i = end
                    head_start = end + 1
        i += 1
    return found


def checked(name):
    """True for build functions and constructors of screens and pages."""
    parts = name.split("::")
    last = parts[-1]
    if last.startswith("build"):
        return True
    return len(parts) >= 2 and parts[-2] == last and re.search(r"(Screen|Page)$", last) is not None


def scan(src):
    for folder in FOLDERS:
        for root, _, files in os.walk(os.path.join(src, folder)):
            for f in sorted(files):
                if f.endswith(".cpp"):
                    path = os.path.join(root, f)
                    rel = os.path.relpath(path, src)
                    with open(path, encoding="utf-8", errors="replace") as fh:
                        for name, first, last in functions(fh.read()):
                            yield rel, name, first, last - first + 1


# The scanner's own check on the constructs that trip a brace matcher: braces
# in comments, strings, characters and raw strings, member brace-initialisers,
# classes and lambdas at namespace level, templates and trailing qualifiers.
SAMPLE = r'''
namespace vyl {
namespace {
const QString kA = QStringLiteral("{");
struct Helper { int f() { return 1; } };
auto lam = [](int x) { return x; };
QWidget *buildThing(int a)
{
    // }
    const char *s = "}}}";
    char c = '}';
    return nullptr;
}
} // namespace

FooPage::FooPage(QWidget *parent)
    : Base(parent), m_x{1}, m_list{QStringLiteral("a"), QStringLiteral("b")}
{
    auto r = R"x(})x";
    if (x) {
        y();
    }
}

QCoro::Task<QList<int>> FooPage::buildList() const
{
    co_return {};
}

template <typename T>
void Bar::run(T t) noexcept
{
}
} // namespace vyl
'''
SAMPLE_FUNCTIONS = [("buildThing", 8, 13), ("FooPage::FooPage", 18, 23), ("FooPage::buildList", 26, 28),
                    ("Bar::run", 32, 33)]


def main(argv):
    if functions(SAMPLE) != SAMPLE_FUNCTIONS:
        print("the scanner misreads its sample:", functions(SAMPLE))
        return 2
    if len(argv) < 2:
        print(__doc__)
        return 2
    src = argv[1]
    if len(argv) == 4 and argv[2] == "--all":
        floor = int(argv[3])
        for rel, name, line, length in sorted(scan(src), key=lambda r: -r[3]):
            if length > floor:
                print(f"{rel}:{line}: {name} {length} lines")
        return 0
    failed = 0
    seen = set()
    for rel, name, line, length in scan(src):
        if not checked(name) or length <= LIMIT:
            continue
        seen.add(name)
        if name in KNOWN:
            print(f"{rel}:{line}: {name} has {length} lines (accepted for now)")
        else:
            print(f"{rel}:{line}: {name} has {length} lines (at most {LIMIT}): split it into short functions")
            failed += 1
    for name in sorted(KNOWN - seen):
        print(f"note: {name} is short now: remove it from KNOWN")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
