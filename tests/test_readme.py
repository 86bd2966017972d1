"""The README's examples and API tables.  Every line of its `python` code
blocks runs, on the package and on each tier module this processor runs;
a line `expression  # value` must print as the value (a value may go on in
comment lines right below it; whitespace is not compared).  Every function
and class that a tier registers must be named in the README."""

import builtins
import pathlib
import re
import types

import pytest

import quorvan
from conftest import BUILT

README = pathlib.Path(__file__).resolve().parents[1] / "README.md"


def _examples():
    """(line number, code, shown value or None) for every code line of the
    README's python blocks, continuation comments joined to their value."""
    out, in_block = [], False
    for number, line in enumerate(README.read_text().splitlines(), 1):
        if line.startswith("```"):
            in_block = line.strip() == "```python"
            continue
        if not in_block or not line.strip():
            continue
        if line.lstrip().startswith("#"):
            assert out and out[-1][2] is not None, f"README line {number}: a stray comment"
            out[-1] = (out[-1][0], out[-1][1], out[-1][2] + " " + line.lstrip()[1:])
            continue
        code, _, shown = line.partition("  # ")
        out.append((number, code, shown if shown else None))
    return out


EXAMPLES = _examples()
# The bulk comparisons of the portable tier refuse every call.
BULK = re.compile(r"\bcdist")


def _normal(text):
    return " ".join(text.split())


def _run(target):
    """Runs every example with `import quorvan` giving `target`."""
    real_import = builtins.__import__

    def importer(name, *args, **kwargs):
        return target if name == "quorvan" else real_import(name, *args, **kwargs)

    scope = {"__builtins__": dict(vars(builtins), __import__=importer)}
    portable = getattr(target, "backend_name", None) == "_tierd"
    wrong = []
    for number, code, shown in EXAMPLES:
        try:
            if shown is None:
                exec(code, scope)
                continue
            value = eval(code, scope)
        except NotImplementedError:
            if portable and BULK.search(code):
                continue
            raise
        if _normal(repr(value)) != _normal(shown):
            wrong.append(f"README line {number}: {code}\n  shows {shown}\n  gives {value!r}")
    assert wrong == []


def test_the_readme_has_examples():
    assert sum(shown is not None for _, _, shown in EXAMPLES) >= 30


def test_examples_on_the_package():
    _run(quorvan)


def test_examples_on_each_tier(tier):
    names = {n: getattr(tier, n) for n in dir(tier) if not n.startswith("__")}
    _run(types.SimpleNamespace(**names, Scorer=quorvan.Scorer,
                               backend_name=tier.__name__.rpartition(".")[2]))


def test_every_registered_name_is_in_the_readme():
    text = README.read_text()
    names = {n for module in BUILT.values() for n in vars(module)
             if not n.startswith(("__", "_test_"))}
    assert sorted(n for n in names if f"`{n}`" not in text) == []


def test_readme_counts_the_test_functions():
    # "adds N `_test_*` functions (`_tiera` has all N, the other tiers M)".
    found = re.search(r"adds (\d+)\s+`_test_\*` functions \(`_tiera` has all \d+, the other "
                      r"tiers (\d+)\)", README.read_text())
    assert found, "the README no longer counts the test functions"
    counts = {name: sum(n.startswith("_test_") for n in vars(module))
              for name, module in BUILT.items()}
    if not counts.get("_tiera"):
        pytest.skip("built without QUORVAN_TEST_HOOKS")
    others = {c for name, c in counts.items() if name != "_tiera"}
    assert (counts["_tiera"], others) == (int(found.group(1)), {int(found.group(2))})
