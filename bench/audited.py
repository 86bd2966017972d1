"""What importing the package costs the rest of the process: operations that
CPython audits (id(), sys._getframe(), exec, compile, logging.warning
through a handler), timed in a child process that never imports quorvan
and in one that does (`import quorvan`, which loads every tier module the
package probes).  An audit hook, once in, makes every audited event of the
process build its arguments and call it.

Prints one table, a row per operation: ns per call without the import,
with it, and their ratio (1.00x: the import costs nothing).  With
"--baseline DIR" a child that imports the build in DIR (first on the
module path) runs too, and the table adds its time, its ratio to the
plain child and baseline / new (a DIR without another installed build
stops the bench).  The children take turns for a number of rounds (9
unless "--rounds N"); each keeps its fastest time.  A machine whose
processors change speed (a virtual machine's often do) can still make one
run's rows differ by tens of percent: read the ratios over a few runs.

Run: .venv/bin/python bench/audited.py [--baseline DIR] [--rounds N] [--dry-run]
"""

import json
import pathlib
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from timing import begin, command_line, side_env  # noqa: E402

# argv[1]: "import" or "plain".  Each operation's best time of 7 repeats.
MEASURE = r"""
import json, logging, sys, time, timeit
if sys.argv[1] == "import":
    import quorvan
class Drop(logging.Handler):
    def emit(self, record):
        self.format(record)
log = logging.getLogger("audited")
log.addHandler(Drop())
log.propagate = False
code = compile("x = 1", "<audited>", "exec")
scope = {"o": object(), "sys": sys, "code": code, "ns": {}, "log": log}
cases = {
    "id(o)": ("id(o)", 200000),
    "sys._getframe()": ("sys._getframe()", 200000),
    "exec(code)": ("exec(code, ns)", 100000),
    "compile('x = 1')": ("compile('x = 1', '<audited>', 'exec')", 3000),
    "log.warning(...) via a handler": ("log.warning('%s', 1)", 3000),
}
# A busy start, so that the first case does not meet a processor still
# coming up to speed.
start = time.perf_counter()
while time.perf_counter() - start < 0.2:
    pass
best = {}
for name, (stmt, number) in cases.items():
    timer = timeit.Timer(stmt, globals=scope)
    best[name] = min(timer.repeat(repeat=7, number=number)) / number
print(json.dumps(best))
"""


def side(kind, path=None):
    """{operation: seconds} of one child: `kind` "plain" or "import",
    with `path` first on its module path (None: this build)."""
    out = subprocess.run([sys.executable, "-c", MEASURE, kind], env=side_env(path),
                         capture_output=True, text=True, check=True, cwd="/")
    return json.loads(out.stdout)


def keep(best, times):
    for name, t in times.items():
        best[name] = min(t, best.get(name, t))


def main():
    args = command_line(__doc__, baseline=True, rounds=9).parse_args()
    baseline = begin(args)
    plain, new, base = {}, {}, {}
    sides = [(plain, "plain", None), (new, "import", None)]
    if baseline:
        sides.append((base, "import", baseline))
    for r in range(args.rounds):
        # Each round starts with another side, so that none always runs
        # first after a pause.
        for kept, kind, path in sides[r % len(sides):] + sides[:r % len(sides)]:
            keep(kept, side(kind, path))
    print(f"audited operations: ns per call, fastest of {args.rounds} alternating rounds "
          f"(with/without = after `import quorvan` / without it"
          + ("; baseline / new above 1: this build is faster)" if baseline else ")"))
    head = f"{'operation':<32} {'without':>8} {'new':>8} {'new/w.o':>8}"
    if baseline:
        head += f" {'base':>8} {'base/w.o':>8} {'base/new':>8}"
    print(head)
    for name in plain:
        row = (f"{name:<32} {plain[name] * 1e9:>8.1f} {new[name] * 1e9:>8.1f} "
               f"{new[name] / plain[name]:>7.2f}x")
        if baseline:
            row += (f" {base[name] * 1e9:>8.1f} {base[name] / plain[name]:>7.2f}x "
                    f"{base[name] / new[name]:>7.2f}x")
        print(row)


if __name__ == "__main__":
    main()
