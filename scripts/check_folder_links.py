#!/usr/bin/env python3
"""Holds the map of the core's folders true: docs/architecture.md, the CMake links and the includes agree.

Usage: scripts/check_folder_links.py [--root DIR] [--doc FILE] [--cmake FILE]
For each folder of src/core:
  - its "may include" row in the map lists exactly the folders its quorvelle_core_folder() call links;
  - it links exactly the folders its files include, so nothing compiles only through another folder's links;
  - a link is PUBLIC exactly when one of its headers includes that folder.
Prints every difference and exits 1 when there is one.
"""
import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^/"]+)/')
KEYWORDS = ("PUBLIC", "PRIVATE", "EXTERNAL", "PUBLIC_EXTERNAL")


def doc_rows(path):
    """Folder -> the folders its "may include" cell names, from the table under "### `src/core/`"."""
    rows, inside = {}, False
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("### "):
                inside = line.strip() == "### `src/core/`"
                continue
            if inside and line.startswith("## "):
                break
            m = re.match(r"^\|\s*`([a-z_]+)/`\s*\|", line)
            if inside and m:
                may = line.rstrip().rstrip("|").rsplit("|", 1)[1]
                # Libraries outside the core follow a ";" ("`json/`, `util/`; simdjson").
                rows[m.group(1)] = set(re.findall(r"`([a-z_]+)/`", may.split(";")[0]))
    return rows


def cmake_links(path):
    """Folder -> {"PUBLIC": set, "PRIVATE": set} from its quorvelle_core_folder() call."""
    with open(path, encoding="utf-8") as f:
        text = re.sub(r"#[^\n]*", "", f.read())
    links = {}
    for call in re.finditer(r"^\s*quorvelle_core_folder\(([^)]*)\)", text, re.M):
        words = call.group(1).split()
        folder, lists, current = words[0], {k: set() for k in KEYWORDS}, None
        for word in words[1:]:
            if word in KEYWORDS:
                current = word
            elif current is None:
                raise SystemExit(f"{path}: {folder}: {word} before PUBLIC or PRIVATE")
            else:
                lists[current].add(word)
        links[folder] = {"PUBLIC": lists["PUBLIC"], "PRIVATE": lists["PRIVATE"]}
    return links


def includes(core):
    """Folder -> (folders its headers include, folders any of its files include)."""
    found = {}
    for folder in sorted(os.listdir(core)):
        base = os.path.join(core, folder)
        if not os.path.isdir(base):
            continue
        headers, every = set(), set()
        for dirpath, _, files in os.walk(base):
            for name in files:
                if not name.endswith((".h", ".cpp")):
                    continue
                with open(os.path.join(dirpath, name), encoding="utf-8") as f:
                    for line in f:
                        m = INCLUDE.match(line)
                        if m and m.group(1) != folder:
                            every.add(m.group(1))
                            if name.endswith(".h"):
                                headers.add(m.group(1))
        found[folder] = (headers, every)
    return found


def names(folders):
    return ", ".join(f"{f}/" for f in sorted(folders)) or "nothing"


def check(root, doc, cmake):
    rows, links, seen = doc_rows(doc), cmake_links(cmake), includes(os.path.join(root, "src", "core"))
    problems = []
    for folder in sorted(set(rows) | set(links) | set(seen)):
        if folder not in seen:
            problems.append(f"{folder}/: named in the map or CMake but no folder src/core/{folder}")
            continue
        if folder not in rows:
            problems.append(f"{folder}/: no row in the map")
        if folder not in links:
            problems.append(f"{folder}/: no quorvelle_core_folder({folder}) in CMake")
            continue
        public, private = links[folder]["PUBLIC"], links[folder]["PRIVATE"]
        linked = public | private
        headers, every = seen[folder]
        if folder in rows and rows[folder] != linked:
            problems.append(f"{folder}/: the map may include {names(rows[folder])}, CMake links {names(linked)}")
        if every - linked:
            problems.append(f"{folder}/: includes {names(every - linked)} without linking it")
        if linked - every:
            problems.append(f"{folder}/: links {names(linked - every)} but includes none of it")
        if public & private:
            problems.append(f"{folder}/: {names(public & private)} both PUBLIC and PRIVATE")
        if (headers & linked) - public:
            problems.append(f"{folder}/: its headers include {names((headers & linked) - public)}, so that link is PUBLIC")
        if public - headers:
            problems.append(f"{folder}/: no header includes {names(public - headers)}, so that link is PRIVATE")
    return problems


def main():
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", default=here)
    parser.add_argument("--doc")
    parser.add_argument("--cmake")
    args = parser.parse_args()
    doc = args.doc or os.path.join(args.root, "docs", "architecture.md")
    cmake = args.cmake or os.path.join(args.root, "src", "core", "CMakeLists.txt")
    problems = check(args.root, doc, cmake)
    for p in problems:
        print(p)
    if problems:
        return 1
    print("the map, the links and the includes agree")
    return 0


if __name__ == "__main__":
    sys.exit(main())
