#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Counts colour, font-size and font-family literals in the QML under src/ (Theme is C++, so all
of it is "outside Theme").

usage: qml_literals.py [-v] [SRC_DIR]    (-v lists every hit as file:line: text)

Colour literals: "#rgb"/"#rrggbb"/"#aarrggbb" strings, named colours ("white", "black", …; not
"transparent", which is no colour) and Qt.rgba/rgb/hsla/hsl calls whose arguments hold no name.
Font sizes: every number in a pixelSize/pointSize binding (`Theme.points(12.5)` and
`Theme.bodySmall + 1` count as well). Font families: quoted strings in a `family:` binding.
"""
import pathlib
import re
import sys

NAMED = ("white", "black", "red", "green", "blue", "yellow", "gray", "grey", "orange", "purple",
         "pink", "cyan", "magenta", "silver", "navy", "teal", "maroon", "olive", "lime", "aqua")
HEX = re.compile(r"""["']#[0-9A-Fa-f]{3,8}["']""")
NAMED_RE = re.compile(r"""["'](%s)["']""" % "|".join(NAMED), re.IGNORECASE)
COLOUR_CONTEXT = re.compile(r"colou?r|Style\s*=|ColorStop", re.IGNORECASE)
QT_CALL = re.compile(r"Qt\.(?:rgba|rgb|hsla|hsl)\(([^()]*(?:\([^()]*\)[^()]*)*)\)")
SIZE = re.compile(r"\b(?:pixelSize|pointSize)\s*:\s*([^;}\n]*)")
NUMBER = re.compile(r"(?<![\w.])\d+(?:\.\d+)?(?![\w.])")
FAMILY = re.compile(r"\bfamily\s*:\s*([^;}\n]*)")
QUOTED = re.compile(r"""["'][^"']+["']""")


def strip_comment(line):
    # Drops a trailing // comment that is not inside a string.
    quote = None
    for i, c in enumerate(line):
        if quote:
            if c == quote: quote = None
        elif c in "\"'":
            quote = c
        elif line.startswith("//", i):
            return line[:i]
    return line


def scan(path):
    hits = {"colour": [], "hex": [], "size": [], "size binding": [], "family": []}
    for n, raw in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        line = strip_comment(raw)
        if line.lstrip().startswith("import "): continue
        colours = len(HEX.findall(line))
        hits["hex"] += [(n, raw.strip())] * colours
        if COLOUR_CONTEXT.search(line): colours += len(NAMED_RE.findall(line))
        for args in QT_CALL.findall(line):
            if not re.search(r"[A-Za-z_]", re.sub(r"0x[0-9A-Fa-f]+", "0", args)): colours += 1
        hits["colour"] += [(n, raw.strip())] * colours
        for expr in SIZE.findall(line):
            numbers = len(NUMBER.findall(expr))
            hits["size"] += [(n, raw.strip())] * numbers
            if numbers: hits["size binding"].append((n, raw.strip()))
        for expr in FAMILY.findall(line):
            hits["family"] += [(n, raw.strip())] * len(QUOTED.findall(expr))
    return hits


def main(argv):
    verbose = "-v" in argv
    args = [a for a in argv if a != "-v"]
    src = pathlib.Path(args[0] if args else pathlib.Path(__file__).resolve().parent.parent / "src")
    totals = {"colour": 0, "hex": 0, "size": 0, "size binding": 0, "family": 0}
    for path in sorted(src.rglob("*.qml")):
        hits = scan(path)
        for kind, found in hits.items():
            totals[kind] += len(found)
            if verbose:
                if kind in ("hex", "size binding"): continue
                for n, text in found: print(f"{path.relative_to(src)}:{n}: [{kind}] {text}")
    print(f"colour literals: {totals['colour']} ({totals['hex']} of them #hex strings)")
    print(f"font-size literals: {totals['size']} (in {totals['size binding']} size bindings)")
    print(f"font-family literals: {totals['family']}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
