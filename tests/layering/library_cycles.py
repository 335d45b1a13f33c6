#!/usr/bin/env python3
"""Dependencies under src/ point one way: no two subsystems (the first folder
under src/) include each other's headers or link each other's libraries, even
through others, and each pair given with --below stays one-way.

    library_cycles.py SRC [--below LOWER:UPPER ...]

--below extract:extract/ocr: no file directly in src/extract includes a header
of src/extract/ocr (the folders inside one library may otherwise lean on each
other). Prints every circle with the includes or links that close it; exit 1
when there is one."""
import argparse
import os
import re
import sys
from collections import defaultdict

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
LIBRARY = re.compile(r'\b(?:norvik_library|target_link_libraries)\s*\(([^)]*)\)', re.S)


def sources(src):
    for root, dirs, files in os.walk(src):
        dirs.sort()
        for name in sorted(files):
            if name.endswith(('.h', '.hpp', '.c', '.cpp')):
                yield os.path.relpath(os.path.join(root, name), src)


def includes(src):
    """(including file, included file), both relative to src, for every header of src/."""
    for rel in sources(src):
        with open(os.path.join(src, rel), encoding='utf-8', errors='replace') as f:
            text = f.read()
        for target in INCLUDE.findall(text):
            if os.path.isfile(os.path.join(src, target)):
                yield rel, target


def links(src):
    """(library, library it links, CMakeLists.txt) for the program's own libraries."""
    for root, dirs, files in os.walk(src):
        dirs.sort()
        if 'CMakeLists.txt' not in files:
            continue
        cmake = os.path.relpath(os.path.join(root, 'CMakeLists.txt'), src)
        with open(os.path.join(src, cmake), encoding='utf-8') as f:
            text = re.sub(r'#[^\n]*', '', f.read())
        for call in LIBRARY.finditer(text):
            words = call.group(1).split()
            if not words:
                continue
            name = words[0] if call.group(0).startswith('target') else 'norvik_' + words[0]
            for word in words[1:]:
                if word.startswith('norvik_') and word != name:
                    yield name, word, cmake


def subsystem(path):
    return path.split('/')[0]


def circles(edges):
    """The strongly connected parts of more than one node (Tarjan), each sorted."""
    graph = defaultdict(set)
    for a, b in edges:
        if a != b:
            graph[a].add(b)
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in sorted(graph[v]):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            part = set()
            while True:
                w = stack.pop()
                on_stack.discard(w)
                part.add(w)
                if w == v:
                    break
            if len(part) > 1:
                found.append(sorted(part))

    sys.setrecursionlimit(10000)
    for v in sorted(graph):
        if v not in index:
            visit(v)
    return found


def report(title, edges, why):
    """Prints each circle of `edges` with the reasons (why[(a, b)]) of its steps; the number of circles."""
    found = circles(edges)
    for part in found:
        print(f'{title}: {" <-> ".join(part)}')
        for a, b in sorted(why):
            if a in part and b in part and a != b:
                for reason in sorted(why[(a, b)]):
                    print(f'    {a} -> {b}: {reason}')
    return len(found)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('src')
    parser.add_argument('--below', action='append', default=[], metavar='LOWER:UPPER')
    args = parser.parse_args()

    found_includes = list(includes(args.src))
    by_subsystem = defaultdict(set)
    for rel, target in found_includes:
        by_subsystem[(subsystem(rel), subsystem(target))].add(f'{rel} includes {target}')
    failures = report('subsystems include each other', by_subsystem.keys(), by_subsystem)

    library_home = {}
    found_links = list(links(args.src))
    for name, _, cmake in found_links:
        library_home.setdefault(name, os.path.dirname(cmake))
    by_library = defaultdict(set)
    for name, dep, cmake in found_links:
        by_library[(name, dep)].add(f'linked in {cmake}')
    failures += report('libraries link each other', by_library.keys(), by_library)
    by_library_subsystem = defaultdict(set)
    for name, dep in by_library:
        if dep in library_home:
            key = (subsystem(library_home[name]), subsystem(library_home[dep]))
            by_library_subsystem[key].add(f'{name} links {dep}')
    failures += report('subsystems link each other', by_library_subsystem.keys(), by_library_subsystem)

    for pair in args.below:
        lower, upper = pair.split(':')
        upward = [(rel, target) for rel, target in found_includes
                  if os.path.dirname(rel) == lower and (target + '/').startswith(upper + '/')]
        for rel, target in upward:
            print(f'{lower} must stay below {upper}: {rel} includes {target}')
        failures += bool(upward)

    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
