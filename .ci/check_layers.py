#!/usr/bin/env python3
"""Checks that the source folders form a one-way stack.

Every folder may include headers of the folders listed for it below (and its
own); anything else is reported, and so is any cycle in the include graph
between folders. The table is the one the README's architecture section
describes.
"""
import pathlib
import re
import sys

ENGINE = {"core", "input", "terms", "topology", "output", "analysis"}
ALLOWED = {
    "core": set(),
    "input": {"core"},
    "terms": {"core"},
    "topology": {"core", "terms"},
    "output": {"core", "terms"},
    "analysis": {"core", "terms", "topology", "output"},
    "engine": ENGINE,
    "readers": {"engine"},
    "report": {"engine", "readers"},
    "cli": {"engine", "readers", "report"},
    "driver": {"engine", "readers", "report", "cli"},
    "python": {"engine", "readers", "report", "cli"},
}

# Above the engine, the door is its only header.
DOOR = "engine/engine.h"
FRONT = {"readers", "report", "cli", "driver", "python"}

INCLUDE = re.compile(r'^\s*#\s*include\s+"(([^"/]+)/[^"]+)"', re.M)


def main() -> int:
    root = pathlib.Path(__file__).resolve().parent.parent
    edges = {folder: set() for folder in ALLOWED}
    problems = []
    for folder in ALLOWED:
        for path in sorted((root / folder).glob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            for header, target in INCLUDE.findall(path.read_text(encoding="utf-8")):
                if target == folder:
                    continue
                if folder in FRONT and target == "engine" and header != DOOR:
                    problems.append(f"{path.relative_to(root)}: includes {header}, not the engine's door {DOOR}")
                edges[folder].add(target)
                if target not in ALLOWED[folder]:
                    problems.append(f"{path.relative_to(root)}: includes {target}/, not below {folder}/")
    # A cycle between folders, whatever the table says.
    state = {}

    def visit(node, trail):
        state[node] = 1
        for nxt in sorted(edges.get(node, ())):
            if state.get(nxt) == 1:
                problems.append("include cycle: " + " -> ".join(trail + [node, nxt]))
            elif nxt in edges and not state.get(nxt):
                visit(nxt, trail + [node])
        state[node] = 2

    for folder in ALLOWED:
        if not state.get(folder):
            visit(folder, [])
    for p in problems:
        print(p)
    if problems:
        return 1
    print("layers: " + ", ".join(f"{f} -> {{{', '.join(sorted(edges[f]))}}}" for f in ALLOWED))
    return 0


if __name__ == "__main__":
    sys.exit(main())
