#!/usr/bin/env python3
"""Checks that includes point one way between the layers and folders of src/.

  src/core, src/l10n   include nothing from player, features or app
  src/player           includes nothing from features or app
  src/features          includes nothing from app
  src/features/shared  includes nothing from another feature
  src/features/<a>     includes no header of another feature except
                       features/shared: pages open through the route table
                       (features/shared/routes.h), whose definitions live in
                       app, and what several features use lives in shared; only
                       the shell's section factory (SECTION_FACTORY) builds
                       other features' screens
  no include cycle     between the folders of core and of features, l10n,
                       player and app (each one node)

Also, in src and in every further folder given (tests, bench): no file
includes a whole Qt module (<QtCore>, <QtWidgets>, <QtTest>, <QtConcurrent>
...). A module header pulls in every header of the module and of the modules
it depends on, which makes each moc run and each compile of the file several
times slower; include the class headers instead (<QTest>, <QSignalSpy> ...).

Usage: check_includes.py <src folder> [more folders]. Prints every violation
and exits 1 when there is one that is not in KNOWN.
"""

import os
import re
import sys

# Violations accepted for the time being: (including file, included file).
KNOWN = set()

# The one feature file that builds the sections of other features.
SECTION_FACTORY = "features/home/home_shell.cpp"

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".inc")
QT_MODULES = (
    "Core Gui Widgets Test Network Concurrent Svg SvgWidgets OpenGL OpenGLWidgets "
    "HttpServer DBus WebEngineWidgets WebEngineCore Xml Sql PrintSupport Multimedia"
).split()
MODULE_INCLUDE = re.compile(
    r'^\s*#\s*include\s*<(?:Qt\w+/)?(Qt(?:' + "|".join(QT_MODULES) + r'))>', re.MULTILINE)


def module_includes(folder):
    """Lines naming a file under folder that includes a whole Qt module."""
    out = []
    for root, _dirs, files in os.walk(folder):
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(root, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            for module in MODULE_INCLUDE.findall(text):
                rel = os.path.relpath(path, os.path.dirname(folder)).replace(os.sep, "/")
                out.append(f"{rel} includes the whole module <{module}>: include the class headers it uses")
    return out


def project_includes(src, rel):
    """The project files that rel includes, relative to src."""
    with open(os.path.join(src, rel), encoding="utf-8", errors="replace") as f:
        text = f.read()
    out = []
    for name in INCLUDE.findall(text):
        here = os.path.normpath(os.path.join(os.path.dirname(rel), name))
        if os.path.isfile(os.path.join(src, here)):
            out.append(here)
        elif os.path.isfile(os.path.join(src, name)):
            out.append(os.path.normpath(name))
    return out


def top(rel, depth):
    return "/".join(rel.split("/")[:depth])


def layer_violation(rel, inc):
    """Why rel may not include inc (None when it may)."""
    area = rel.split("/")[0]
    target = inc.split("/")[0]
    if area in ("core", "l10n") and target in ("player", "features", "app"):
        return "core includes " + target
    if area == "player" and target in ("features", "app"):
        return "player includes " + target
    if area == "features" and target == "app":
        return "features include app"
    if rel.startswith("features/shared/"):
        if target == "features" and not inc.startswith("features/shared/"):
            return "features/shared includes " + top(inc, 2)
    if (
        area == "features"
        and target == "features"
        and top(rel, 2) != top(inc, 2)
        and not inc.startswith("features/shared/")
        and rel != SECTION_FACTORY
    ):
        if inc.endswith("_screen.h"):
            return "a screen of another feature is opened through the route table"
        return "another feature's own header: what features share lives in features/shared"
    return None


def node(rel):
    """The node of the cycle search that rel belongs to (None: none)."""
    parts = rel.split("/")
    if parts[0] in ("core", "features"):
        return top(rel, 2) if len(parts) >= 3 else None
    if parts[0] in ("l10n", "player", "app") and len(parts) >= 2:
        return parts[0]
    return None


def cycles(graph):
    """The strongly connected groups of more than one node (Tarjan)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(graph.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                found.append(sorted(group))

    for v in sorted(graph):
        if v not in index:
            visit(v)
    return found


def main():
    src = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "src"))
    failures, known = [], []
    folder_edges = {}  # node -> {node: example include}
    for root, _dirs, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            rel = os.path.relpath(os.path.join(root, name), src).replace(os.sep, "/")
            for inc in project_includes(src, rel):
                inc = inc.replace(os.sep, "/")
                why = layer_violation(rel, inc)
                if why:
                    line = f"{rel} includes {inc} ({why})"
                    (known if (rel, inc) in KNOWN else failures).append(line)
                a, b = node(rel), node(inc)
                if a and b and a != b:
                    folder_edges.setdefault(a, {}).setdefault(b, f"{rel} includes {inc}")
    for group in cycles({a: set(bs) for a, bs in folder_edges.items()}):
        members = set(group)
        examples = [
            folder_edges[a][b] for a in group for b in sorted(folder_edges.get(a, {})) if b in members
        ]
        failures.append("include cycle between " + ", ".join(group) + ": " + "; ".join(examples))

    for folder in [src] + [os.path.abspath(f) for f in sys.argv[2:]]:
        failures.extend(module_includes(folder))

    for line in known:
        print("known (allowed for now): " + line)
    for line in failures:
        print("VIOLATION: " + line)
    if failures:
        print(f"{len(failures)} include direction violation(s)")
        return 1
    print("include directions: fine")
    return 0


if __name__ == "__main__":
    sys.exit(main())
