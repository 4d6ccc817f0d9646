#!/usr/bin/env python3
"""Shows how the rooms of src/ import one another.

Prints every import circle between modules (a .h/.cpp pair is one module)
and every import that runs back up a floor: a file on a lower floor that
includes a file on a higher one.  Exit status 1 when there is a circle.

    tools/include_graph.py [--all]     (--all also lists every edge)
"""
import os
import re
import sys

# The floors, lowest first.  A room imports only rooms on its own floor or
# below.  The settings record (core/settings) is a floor of its own under
# the machine layer: every layer reads it; the settings' words (core/command_line)
# sit above ui, for start-up and the windows that take settings by name.
# main.cpp stands above everything.
FLOORS = [
    ["platform"],
    ["core/settings"],
    ["machine"],
    ["screen"],
    ["ui"],
    ["core/command_line"],
    ["capture", "files"],
    ["xfer", "kermit", "zmodem"],
    ["script"],
    ["directory"],
    ["commands"],
    ["core"],
    ["main"],
]
FLOOR_OF = {room: i for i, rooms in enumerate(FLOORS) for room in rooms}

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def room_of(path):
    """The floor name of a file or module: its room, or the module itself
    where the module has a floor of its own."""
    if path in ("main.cpp", "main"):
        return "main"
    module = module_of(path)
    if module in FLOOR_OF:
        return module
    return path.split("/", 1)[0]


def module_of(path):
    return os.path.splitext(path)[0]


def read_edges():
    edges = {}   # module -> {module: [file that includes]}
    for dirpath, _, files in os.walk(ROOT):
        for name in files:
            if not name.endswith((".h", ".cpp")):
                continue
            full = os.path.join(dirpath, name)
            rel = os.path.relpath(full, ROOT).replace(os.sep, "/")
            with open(full, encoding="utf-8") as f:
                text = f.read()
            for target in INCLUDE.findall(text):
                if not os.path.exists(os.path.join(ROOT, target)):
                    continue
                a, b = module_of(rel), module_of(target)
                if a != b:
                    edges.setdefault(a, {}).setdefault(b, []).append(rel)
    return edges


def circles(edges):
    """Strongly connected groups of more than one module (Tarjan)."""
    index, low, stack, on, out = {}, {}, [], set(), []
    counter = [0]
    nodes = set(edges) | {b for a in edges for b in edges[a]}

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in edges.get(v, {}):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            group = []
            while True:
                w = stack.pop()
                on.discard(w)
                group.append(w)
                if w == v:
                    break
            if len(group) > 1:
                out.append(sorted(group))

    sys.setrecursionlimit(10000)
    for v in sorted(nodes):
        if v not in index:
            visit(v)
    return out


def main():
    edges = read_edges()
    groups = circles(edges)
    upward = []
    for a in sorted(edges):
        for b in sorted(edges[a]):
            fa, fb = FLOOR_OF.get(room_of(a)), FLOOR_OF.get(room_of(b))
            if fa is None or fb is None:
                continue
            if fb > fa:
                for f in sorted(set(edges[a][b])):
                    upward.append((f, b))
    for group in groups:
        print("circle: " + " <-> ".join(group))
    for f, b in upward:
        print(f"up a floor: {f} -> {b}.h  ({room_of(f)} -> {room_of(b)})")
    if "--all" in sys.argv:
        for a in sorted(edges):
            for b in sorted(edges[a]):
                print(f"edge: {a} -> {b}")
    print(f"{len(groups)} circle(s), {len(upward)} import(s) up a floor")
    unknown = sorted({room_of(m) for m in edges} - set(FLOOR_OF))
    if unknown:
        print("rooms with no floor: " + ", ".join(unknown))
    return 1 if groups else 0


if __name__ == "__main__":
    sys.exit(main())
