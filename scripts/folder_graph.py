#!/usr/bin/env python3
"""Prints which folders of src/core and src/platform/linux include which, and every cycle among them.

Usage: scripts/folder_graph.py [--edges-only] [--files]
A folder is the first path part of a quoted include ("store/storage.h" -> store), except that
"platform/linux/..." is the Linux folder. --files also lists, per edge, the including files.
"""
import os
import re
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of_include(path):
    parts = path.split("/")
    if len(parts) < 2:
        return None
    if parts[0] == "platform" and parts[1] == "linux":
        return "platform/linux"
    return parts[0]


def scan():
    edges = {}
    sources = [(os.path.join(ROOT, "core"), None), (os.path.join(ROOT, "platform", "linux"), "platform/linux")]
    for base, fixed in sources:
        for dirpath, _, files in os.walk(base):
            rel = os.path.relpath(dirpath, base)
            if fixed:
                folder = fixed
            elif rel == ".":
                continue
            else:
                folder = rel.split(os.sep)[0]
            for name in files:
                if not name.endswith((".h", ".cpp")):
                    continue
                with open(os.path.join(dirpath, name), encoding="utf-8") as f:
                    for line in f:
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = folder_of_include(m.group(1))
                        if target and target != folder:
                            edges.setdefault(folder, {}).setdefault(target, set()).add(
                                os.path.relpath(os.path.join(dirpath, name), ROOT))
    return edges


def cycles(edges):
    """Strongly connected components with more than one folder (Tarjan)."""
    index, low, on_stack, stack, out = {}, {}, set(), [], []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in edges.get(v, {}):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            comp = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                comp.append(w)
                if w == v:
                    break
            if len(comp) > 1:
                out.append(sorted(comp))

    nodes = set(edges) | {t for ts in edges.values() for t in ts}
    for v in sorted(nodes):
        if v not in index:
            visit(v)
    return out


def main():
    edges = scan()
    for folder in sorted(edges):
        print(f"{folder} -> {', '.join(sorted(edges[folder]))}")
        if "--files" in sys.argv:
            for target in sorted(edges[folder]):
                print(f"    {target}: {', '.join(sorted(edges[folder][target]))}")
    if "--edges-only" in sys.argv:
        return 0
    found = cycles(edges)
    pairs = sorted({(a, b) for a in edges for b in edges[a] if a < b and a in edges.get(b, {})})
    print("two-way pairs:", ", ".join(f"{a}<->{b}" for a, b in pairs) or "none")
    print("cycles:", "; ".join(" ".join(c) for c in found) or "none")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
