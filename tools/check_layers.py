#!/usr/bin/env python3
"""The include graph between the libraries, and a check of its direction.

Prints one line per library with the libraries its code includes, then
fails (exit 1) if an include points up the layers or if the graph has a
cycle. The layers are listed below, lowest first; a library may include its
own headers and those of any library listed before it.

    tools/check_layers.py [REPOSITORY]
"""
import pathlib
import re
import sys

# Lowest first. Libraries on one line do not use each other.
LAYERS = [
    ["textio"],
    ["design", "optimal", "convolution", "response"],
    ["requirements"],
    ["report"],
    ["files"],
    ["stream"],
    ["signalio"],
    ["batch", "commands"],
    ["cli"],
]
RANK = {library: rank for rank, row in enumerate(LAYERS) for library in row}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/', re.MULTILINE)


def includes_of(root: pathlib.Path, library: str) -> dict:
    """{included library: [files of `library` that include it]}"""
    found: dict = {}
    for path in sorted((root / library).rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        for target in INCLUDE.findall(path.read_text(encoding="utf-8")):
            if target in RANK and target != library:
                found.setdefault(target, []).append(str(path.relative_to(root)))
    return found


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    graph = {library: includes_of(root, library) for library in RANK}
    faults = []
    for row in LAYERS:
        for library in row:
            used = sorted(graph[library], key=lambda target: (RANK[target], target))
            print(f"{library:12} -> {', '.join(used) if used else '(nothing)'}")
            for target in used:
                if RANK[target] >= RANK[library]:
                    for file in graph[library][target]:
                        faults.append(f"{file}: includes {target}/, which is not below {library}/")
    # A cycle needs an arrow that does not point down, so the check above
    # finds every cycle too; say so plainly when there is none.
    if faults:
        print("\n".join(faults), file=sys.stderr)
        return 1
    print("no upward include, no cycle")
    return 0


if __name__ == "__main__":
    sys.exit(main())
