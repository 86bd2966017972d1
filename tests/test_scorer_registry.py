"""The scorer registry: built-in scoring functions map to their ids,
`_register_scorer` adds or replaces entries, keys are compared by identity
and kept alive."""

import gc
import json
import pathlib
import subprocess
import sys
import weakref

import pytest

from api_table import BUILTIN_SCORERS
from conftest import BUILT, require_hooks

TESTS = pathlib.Path(__file__).parent


@pytest.fixture
def hooks(tier):
    require_hooks(tier)
    return tier


def test_builtin_scorers_map_to_their_ids(hooks):
    for name, scorer_id in BUILTIN_SCORERS:
        if name in vars(hooks):
            assert hooks._test_find_scorer(getattr(hooks, name)) == scorer_id, name


FRESH = """
import json, sys
sys.path.insert(0, sys.argv[1])
import conftest
first = conftest.BUILT[sys.argv[2]]
def entries():
    return sorted((getattr(k, "__name__", repr(k)), v) for k, v in first._test_scorer_entries())
fresh = entries()
# A module object created again, from the same file, enters its own
# functions; the first ones stay.
second = conftest.load_module_file(first.__name__, first.__file__)
first._register_scorer(first.levenshtein_scores, 5)
print(json.dumps({
    "fresh": fresh,
    "after": entries(),
    "second": second._test_find_scorer(second.levenshtein_scores),
    "first": first._test_find_scorer(first.levenshtein_scores),
    "same_class": second.AlignmentResult is first.AlignmentResult,
    "file": second.__file__,
}))
"""


@pytest.mark.parametrize("name", sorted(BUILT))
@pytest.mark.child_process
def test_fresh_process_registry_holds_exactly_the_builtins(name):
    require_hooks(BUILT[name])
    out = subprocess.run(
        [sys.executable, "-c", FRESH, str(TESTS), name],
        capture_output=True, text=True, check=True,
    )
    got = json.loads(out.stdout)
    present = [(n, i) for n, i in BUILTIN_SCORERS if n in vars(BUILT[name])]
    assert present, "no built-in scorer function is registered"
    assert got["fresh"] == sorted(map(list, present))
    assert len(got["after"]) == 2 * len(present)
    assert got["first"] == 5 and got["second"] == 0
    assert got["same_class"]
    assert got["file"] == BUILT[name].__file__
    assert out.stderr == ""


def test_register_scorer_stores_and_replaces(hooks):
    def mine(query, targets):
        pass

    assert hooks._test_find_scorer(mine) is None
    assert hooks._register_scorer(mine, 1) is None
    assert hooks._test_find_scorer(mine) == 1
    hooks._register_scorer(fn=mine, scorer_id=10)
    assert hooks._test_find_scorer(mine) == 10


@pytest.mark.parametrize("scorer_id", [-1, 99, 2**31 - 1, -(2**31), True, "7"])
def test_every_int32_is_stored_unchanged(hooks, scorer_id):
    key = object()
    hooks._register_scorer(key, scorer_id)
    assert hooks._test_find_scorer(key) == int(scorer_id)


@pytest.mark.parametrize("scorer_id", [2**31, -(2**31) - 1, 1.0, None, "x"])
def test_bad_ids_are_refused_and_nothing_stored(hooks, scorer_id):
    key = object()
    with pytest.raises(TypeError, match=r"^_register_scorer\(\): incompatible function arguments"):
        hooks._register_scorer(key, scorer_id)
    assert hooks._test_find_scorer(key) is None


def test_keys_are_compared_by_identity(hooks):
    a, b = [1, 2], [1, 2]  # equal, unhashable, distinct
    hooks._register_scorer(a, 3)
    assert hooks._test_find_scorer(a) == 3
    assert hooks._test_find_scorer(b) is None
    big = 10**30
    hooks._register_scorer(big, 4)
    assert hooks._test_find_scorer(int(str(big))) is None


def test_registered_function_is_kept_alive(hooks):
    # The registry keeps its own reference, so the address it stores can
    # never be taken over by a new object and resolve to a scorer.
    f = lambda q, t: None  # noqa: E731
    w = weakref.ref(f)
    hooks._register_scorer(f, 6)
    del f
    gc.collect()
    assert w() is not None
    assert hooks._test_find_scorer(w()) == 6
    for _ in range(1000):
        assert hooks._test_find_scorer(lambda q, t: None) is None
