#!/usr/bin/env python3
"""Checks that functions stay short.

Every function in src (.cpp and .h files, member functions defined inside a
class definition included) may have at most LIMIT lines from its opening to
its closing brace; a lambda counts as part of the function it stands in.
Functions that build screens (in src/features and src/app, a function whose
name starts with `build`, or a constructor of a class whose name ends in
`Screen` or `Page`) may have at most BUILD_LIMIT lines. Longer ones are split
into short named functions that each do one part.

The scanner is a simple brace matcher: comments, string and character
literals and preprocessor lines are blanked first; namespace blocks are
entered, class and struct blocks entered as the scope of their members, enum,
union and variable blocks skipped, and every other brace block after a
parameter list is a function body.

Functions still to be split are listed in function_length_todo.txt next to
this script, one "path name" a line (path relative to src, name as printed);
they are reported but do not fail the check.

Usage: check_function_length.py <src folder> [--all N]
  Prints every function over its limit and exits 1 when one is not listed.
  --all N lists every function of any name over N lines (nothing fails).
"""

import os
import re
import sys

LIMIT = 80
BUILD_LIMIT = 60
BUILD_FOLDERS = ("features", "app")
TODO_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "function_length_todo.txt")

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


def assigns(head):
    """True when head has an "=" outside brackets: a variable (a lambda's body follows), not a function."""
    depth = 0
    plain = re.sub(r"operator\s*[^\s(]+|[=!<>]=", " ", head)
    for ch in plain:
        if ch in "([":
            depth += 1
        elif ch in ")]":
            depth -= 1
        elif ch == "=" and depth == 0:
            return True
    return False


def has_init_list(head):
    """True when head (a constructor signature so far) has begun its member initializers."""
    p = head.find("(")
    if p < 0:
        return False
    close = matching(head, p, "(", ")")
    rest = head[close + 1:]
    return re.search(r"(^|[^:]):([^:]|$)", rest) is not None


# Macros without a closing semicolon (Q_OBJECT, Q_PROPERTY(...), Q_SIGNALS:,
# Q_LOGGING_CATEGORY(...), export macros): names in capitals with an underscore.
MACRO = re.compile(r"\b[A-Z][A-Z0-9]*_[A-Z0-9_]*\b(\s*\((?:[^()]|\([^()]*\))*\))?\s*:?")
RECORD = re.compile(r"\b(class|struct|union|enum)\b[^()]*$")


def record_name(head):
    """The name of the class or struct a head such as "class X final : public Y" opens."""
    m = re.search(r"\b(?:class|struct)\b(.*)$", head)
    rest = re.split(r"(?<!:):(?!:)", m.group(1))[0] if m else ""
    words = [w for w in re.findall(r"[A-Za-z_]\w*", rest) if w != "final"]
    return words[-1] if words else "(anonymous)"


def functions(text):
    """(name, first line, last line) of every function body, members of classes included."""
    clean = strip_preprocessor(blank_literals(text))
    found = []
    scan_block(clean, 0, len(clean), [], found)
    return found


def scan_block(clean, i, n, scope, found):
    """Collects the functions between i and n (a namespace or class body) into found."""
    head_start = i
    while i < n:
        c = clean[i]
        if c in ";}":
            head_start = i + 1
        elif c == "{":
            head = MACRO.sub(" ", clean[head_start:i])
            stripped = " ".join(head.split())
            end = matching(clean, i, "{", "}")
            if re.match(r"^(inline\s+)?namespace\b", stripped) or re.match(r'^extern\s*"', stripped):
                head_start = i + 1  # enter the namespace
                i += 1
                continue
            if RECORD.search(stripped) and not re.search(r"\b(enum|union)\b[^()]*$", stripped):
                scan_block(clean, i + 1, end, scope + [record_name(stripped)], found)
            elif RECORD.search(stripped) or "(" not in stripped:
                pass  # an enum, union or variable block
            elif has_init_list(head) and re.search(r"[\w>]\s*$", head):
                i = end  # a member's brace initializer: the head goes on
                i += 1
                continue
            else:
                name = None if assigns(head) else function_name(head)
                if name is not None:
                    first = clean.count("\n", 0, i) + 1
                    last = clean.count("\n", 0, end) + 1
                    found.append(("::".join(scope + [name]), first, last))
            i = end
            head_start = end + 1
        i += 1


def builds(rel, name):
    """True for build functions and constructors of screens and pages."""
    if rel.split(os.sep)[0] not in BUILD_FOLDERS:
        return False
    parts = name.split("::")
    last = parts[-1]
    if last.startswith("build"):
        return True
    return len(parts) >= 2 and parts[-2] == last and re.search(r"(Screen|Page)$", last) is not None


def limit_of(rel, name):
    return BUILD_LIMIT if builds(rel, name) else LIMIT


def read_todo(path=TODO_FILE):
    """The (path, name) pairs listed as still to be split."""
    todo = set()
    if os.path.exists(path):
        with open(path, encoding="utf-8") as fh:
            for line in fh:
                line = line.split("#", 1)[0].strip()
                if line:
                    rel, name = line.split(None, 1)
                    todo.add((rel, name.strip()))
    return todo


def scan(src):
    for root, _, files in os.walk(src):
        for f in sorted(files):
            if f.endswith((".cpp", ".h")):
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

class VYL_CORE Model final : public QObject {
    Q_OBJECT
    Q_PROPERTY(int size READ size NOTIFY sizeChanged)
public:
    enum class Kind { A, B };
    explicit Model(QObject *parent = nullptr) : QObject(parent), m_items{1, 2} {}
    int size() const
    {
        return m_size;
    }
Q_SIGNALS:
    void sizeChanged();
private:
    struct Row {
        bool empty() const { return true; }
    };
    int m_size{0};
    std::function<void()> m_done = [] { return; };
};
} // namespace vyl
'''
SAMPLE_FUNCTIONS = [("Helper::f", 5, 5), ("buildThing", 8, 13), ("FooPage::FooPage", 18, 23),
                    ("FooPage::buildList", 26, 28), ("Bar::run", 32, 33), ("Model::Model", 40, 40),
                    ("Model::size", 42, 44), ("Model::Row::empty", 49, 49)]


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
    todo = read_todo()
    failed = 0
    seen = set()
    for rel, name, line, length in scan(src):
        limit = limit_of(rel, name)
        if length <= limit:
            continue
        seen.add((rel, name))
        if (rel, name) in todo:
            print(f"{rel}:{line}: {name} has {length} lines (at most {limit}; listed to be split)")
        else:
            print(f"{rel}:{line}: {name} has {length} lines (at most {limit}): split it into short functions")
            failed += 1
    for rel, name in sorted(todo - seen):
        print(f"note: {rel} {name} is short now: remove it from {os.path.basename(TODO_FILE)}")
    return 1 if failed else 0

if __name__ == "__main__":
    sys.exit(main(sys.argv))
