"""Every table of bench/align.py against another build, row by row.

Runs `bench/align.py MODE` for each mode in a process of its own, once
with this build and once with the installed build in DIR (put first on
PYTHONPATH; --baseline DIR is required, and a DIR without another build
stops the run before anything is measured), alternating the sides for a few rounds, and keeps
each cell's best round (the least time, the highest rate).  Rows are paired
by their position in the table (both sides run the same seeded inputs);
each measured cell is named by the header word that ends in its column.
Prints, per mode, every row where a time or rate column of this build is
worse than the other build's by more than the threshold, with both values
and the ratio (other build's time / this build's time; below 1 is slower).
Derived columns (ratios, "vs" columns) are left out: their parts are
compared where the table prints them.

Run: .venv/bin/python bench/against_build.py --baseline DIR [--rounds N]
         [--threshold 0.10] [--all] [--raw DIR] [--dry-run] [MODE ...]
(--all prints every compared cell, not only the slower ones; --raw keeps
every side's output in DIR.)
"""

import os
import pathlib
import re
import subprocess
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from timing import begin, command_line, side_env  # noqa: E402

ALIGN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "align.py")
MODES = ["core", "batch", "prepared", "many", "affine", "paths", "tracebacks", "tierd",
         "bounded", "lanes", "calls", "cells"]
NUMBER = re.compile(r"^-?\d+(\.\d+)?(e[-+]\d+)?$")


def run_side(mode, path, keep=None):
    out = subprocess.run([sys.executable, ALIGN, mode], env=side_env(path),
                         capture_output=True, text=True)
    if keep:
        with open(keep, "w") as f:
            f.write(out.stdout + out.stderr)
    return out.stdout.splitlines() if out.returncode == 0 else None


def column_kind(word):
    """"time" (less is better), "rate" (more is better) or None."""
    w = word.strip().lower()
    if w.startswith("vs") or "ratio" in w or "slower" in w or w.endswith("x"):
        return None
    if w in ("s", "ms", "us", "ns", "seconds", "time") or w.endswith("/call"):
        return "time"
    if "gcups" in w or w.endswith("/s") or w == "rate":
        return "rate"
    return None


def header_words(line):
    """{end column: word} of a header line (right-aligned fields)."""
    return {m.end(): m.group() for m in re.finditer(r"\S+", line)}


def is_header(line):
    tokens = line.split()
    return len(tokens) >= 3 and not any(NUMBER.match(t.rstrip("x")) for t in tokens)


def cells(line, header):
    """[(name, kind, value, key)] of the measured cells of one row."""
    out = []
    for m in re.finditer(r"\S+", line):
        tok = m.group()
        if not NUMBER.match(tok):
            continue
        # Fields are right-aligned under their header words, give or take
        # a column or two where a row's field runs wider than its header's.
        near = [e for e in header if abs(e - m.end()) <= 2]
        word = header[min(near, key=lambda e: abs(e - m.end()))] if near else None
        kind = column_kind(word) if word else None
        if kind:
            out.append((word, kind, float(tok), m.end()))
    return out


def merge(best, lines):
    """Keeps, per (row, column), the best value of the rounds so far."""
    if lines is None:
        return best
    if best is None:
        best = {"lines": lines, "cells": {}}
    if len(lines) != len(best["lines"]):
        return best
    header = {}
    for i, line in enumerate(lines):
        if is_header(line):
            header = header_words(line)
            continue
        for word, kind, value, end in cells(line, header):
            key = (i, end)
            old = best["cells"].get(key)
            if old is None:
                best["cells"][key] = (word, kind, value)
            else:
                keep = min(old[2], value) if kind == "time" else max(old[2], value)
                best["cells"][key] = (word, kind, keep)
    return best


def label_of(line):
    """The row's label: its tokens that are not numbers."""
    return " ".join(t for t in line.split() if not NUMBER.match(t.rstrip("x"))) or line.strip()


def compare(mode, new, old, threshold, show_all):
    if new is None or old is None:
        print(f"[{mode}] a side failed or printed nothing; not compared")
        return []
    if len(new["lines"]) != len(old["lines"]):
        print(f"[{mode}] the sides print different tables ({len(new['lines'])} and "
              f"{len(old['lines'])} lines); not compared")
        return []
    slow = []
    for key, (word, kind, value) in sorted(new["cells"].items()):
        if key not in old["cells"]:
            continue
        base = old["cells"][key][2]
        if value <= 0 or base <= 0:
            continue
        ratio = base / value if kind == "time" else value / base
        if show_all or ratio < 1 - threshold:
            slow.append((mode, label_of(new["lines"][key[0]]), word, base, value, ratio))
    return slow


def main():
    parser = command_line(__doc__, baseline=True, rounds=2)
    parser.add_argument("--threshold", type=float, default=0.10,
                        help="list the cells slower than the other build's by more than "
                             "this fraction (default 0.10)")
    parser.add_argument("--all", action="store_true",
                        help="list every compared cell, not only the slower ones")
    parser.add_argument("--raw", metavar="DIR", help="keep every side's output in DIR")
    parser.add_argument("modes", nargs="*", choices=MODES, metavar="MODE",
                        help=f"the bench/align.py modes to compare (default: {' '.join(MODES)})")
    args = parser.parse_args()
    if not args.baseline:
        parser.error("against_build.py compares two builds: name the other one with "
                     "--baseline DIR (bench/align.py times this build alone)")
    baseline = begin(args, "each")
    rounds, threshold, raw, show_all = args.rounds, args.threshold, args.raw, args.all
    if raw:
        os.makedirs(raw, exist_ok=True)
    modes = args.modes or MODES
    print(f"bench/align.py tables against {baseline}: {rounds} alternating rounds per side; "
          f"rows worse by more than {threshold:.0%} (ratio = other build / this build "
          "in speed)", flush=True)
    rows = []
    for mode in modes:
        start = time.perf_counter()
        new = old = None
        for r in range(rounds):
            # Alternate which side goes first.
            sides = [(None, "new"), (baseline, "old")]
            if r % 2:
                sides.reverse()
            for path, side in sides:
                keep = os.path.join(raw, f"{mode}.{side}.{r}.txt") if raw else None
                lines = run_side(mode, path, keep)
                if side == "new":
                    new = merge(new, lines)
                else:
                    old = merge(old, lines)
        found = compare(mode, new, old, threshold, show_all)
        rows += found
        print(f"[{mode}] {time.perf_counter() - start:.0f} s, "
              f"{len(found)} cell(s) listed", flush=True)
        for _, label, word, base, value, ratio in found:
            print(f"  {label[:70]:<70} {word:>9} base {base:>10.4g} new {value:>10.4g} "
                  f"{ratio:>6.2f}x", flush=True)
    return rows


if __name__ == "__main__":
    main()
