#!/usr/bin/env python3
"""Checks the include rules between the library's folders.

Reads the table "Which folder may include which" of libsrc/README.md: for
each folder the headers of other folders its files may include (a folder
name stands for all its headers, `*` for any text) and the headers they
never include. Then checks every include of every file under
<root>/libsrc whose first path component is one of the table's folders (or
`dll`, binsrc/dll): a file includes its own folder's headers freely; any
other header must be allowed by its folder's row and not named in its
"never" column.

It also looks for module cycles across folders: a module is a header and
the source of the same name (xa/tp_layer.h and xa/tp_layer.cpp); module A
reaches module B when a file of A includes a header of B. Modules of two
folders that reach each other, directly or through others, are reported
unless each of the two folders' rows lets the other folder in whole (as
`core` and `dataxchg` do).

Lists every offending line and every such cycle, and exits 1 when there is
one.

Usage: check-include-rules.py --root DIR [--readme FILE]
"""
import argparse
import fnmatch
import os
import re
import sys

HEADING = "## Which folder may include which"
EXTENSIONS = (".cpp", ".h", ".c", ".y", ".l")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]', re.M)


def read_rules(readme):
    """folder -> (allowed patterns, never patterns), from the README table."""
    text = open(readme, encoding="utf-8").read()
    if HEADING not in text:
        raise SystemExit(f"check-include-rules: no '{HEADING}' in {readme}")
    section = text[text.index(HEADING) + len(HEADING):]
    section = section[:section.find("\n## ")] if "\n## " in section else section
    rules = {}
    for line in section.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) != 3 or not cells[0].startswith("`"):
            continue
        folder = cells[0].strip("`")
        allowed = re.findall(r"`([^`]+)`", cells[1])
        never = re.findall(r"`([^`]+)`", cells[2])
        rules[folder] = (allowed, never)
    if not rules:
        raise SystemExit(f"check-include-rules: the table of {readme} has no rows")
    return rules


def matches(header, pattern):
    if "/" not in pattern:
        return header.split("/", 1)[0] == pattern
    return fnmatch.fnmatchcase(header, pattern)


def offences(root, rules):
    known = set(rules) | {"dll"}
    found = []
    libsrc = os.path.join(root, "libsrc")
    for folder in sorted(os.listdir(libsrc)):
        path = os.path.join(libsrc, folder)
        if not os.path.isdir(path):
            continue
        allowed, never = rules.get(folder, ([], []))
        for dirpath, _, files in sorted(os.walk(path)):
            for name in sorted(files):
                if not name.endswith(EXTENSIONS):
                    continue
                src = os.path.join(dirpath, name)
                rel = os.path.relpath(src, root)
                text = open(src, encoding="utf-8", errors="replace").read()
                for header in INCLUDE.findall(text):
                    top = header.split("/", 1)[0]
                    if "/" not in header or top not in known:
                        continue
                    if folder not in rules:
                        found.append(f"{rel}: #include \"{header}\" (folder {folder} has no row)")
                    elif any(matches(header, p) for p in never):
                        found.append(f"{rel}: #include \"{header}\" (never from {folder})")
                    elif top != folder and not any(matches(header, p) for p in allowed):
                        found.append(f"{rel}: #include \"{header}\" (not allowed from {folder})")
    return found


def module_of(rel):
    """libsrc-relative path of a file without its extension."""
    return os.path.splitext(rel)[0]


def module_cycles(root, rules):
    """Strongly connected sets of modules under <root>/libsrc that span
    two folders not letting each other in whole: (folder, folder, modules)."""
    libsrc = os.path.join(root, "libsrc")
    reaches = {}
    for dirpath, _, files in os.walk(libsrc):
        for name in files:
            if not name.endswith(EXTENSIONS):
                continue
            src = os.path.join(dirpath, name)
            module = module_of(os.path.relpath(src, libsrc))
            text = open(src, encoding="utf-8", errors="replace").read()
            reaches.setdefault(module, set()).update(
                module_of(h) for h in INCLUDE.findall(text) if "/" in h)
    for module in reaches:
        reaches[module] = sorted(m for m in reaches[module] if m in reaches and m != module)

    # Tarjan's strongly connected components, without recursion.
    index, low, on_stack, stack, sets = {}, {}, set(), [], []
    for start in sorted(reaches):
        if start in index:
            continue
        work = [(start, 0)]
        while work:
            node, i = work.pop()
            if i == 0:
                index[node] = low[node] = len(index)
                stack.append(node)
                on_stack.add(node)
            if i < len(reaches[node]):
                work.append((node, i + 1))
                nxt = reaches[node][i]
                if nxt not in index:
                    work.append((nxt, 0))
                elif nxt in on_stack:
                    low[node] = min(low[node], index[nxt])
                continue
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                members = []
                while True:
                    m = stack.pop()
                    on_stack.discard(m)
                    members.append(m)
                    if m == node:
                        break
                sets.append(sorted(members))

    def whole(a, b):
        return b in rules.get(a, ([], []))[0]

    found = []
    for members in sets:
        folders = sorted({m.split("/", 1)[0] for m in members})
        for i, a in enumerate(folders):
            for b in folders[i + 1:]:
                if not (whole(a, b) and whole(b, a)):
                    found.append(f"module cycle between {a} and {b}: {', '.join(members)}")
    return sorted(found)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True, help="the tree holding libsrc")
    ap.add_argument("--readme", help="the README with the table (default <root>/libsrc/README.md)")
    opts = ap.parse_args()
    root = os.path.abspath(opts.root)
    rules = read_rules(opts.readme or os.path.join(root, "libsrc/README.md"))
    found = offences(root, rules) + module_cycles(root, rules)
    if found:
        print("include rules broken:\n  " + "\n  ".join(found))
        return 1
    print(f"include rules kept ({len(rules)} folders)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
