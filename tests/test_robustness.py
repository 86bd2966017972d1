"""Every public function must answer odd inputs with a Python exception or a
result, never by crashing the interpreter."""

import math

import pytest


class BadEq:
    def __hash__(self):
        return 1

    def __eq__(self, other):
        raise ValueError("no comparison")


class BadIter:
    def __iter__(self):
        raise KeyError("no iteration")


ODD_INPUTS = [
    None,
    5,
    math.nan,
    b"",
    "",
    "\U0010ffff" * 3,
    "a\udc80b",  # lone surrogate
    bytearray(b"ab"),
    memoryview(b"ab"),
    [None, [1]],
    [BadEq(), BadEq()],
    BadIter(),
    (x for x in "abc"),
    "x" * 3000,
    [1.5, math.nan, -0.0],
]


def _public_functions(module):
    for name in dir(module):
        if name.startswith("__") or name.startswith("_test_"):
            continue
        obj = getattr(module, name)
        if callable(obj) and not isinstance(obj, type):
            yield name, obj


def test_odd_inputs_never_crash(tier):
    for name, fn in _public_functions(tier):
        if name == "_register_scorer":
            continue
        for a in ODD_INPUTS:
            for b in (b"ab", "ab", [a], a):
                for args in ((a, b), (b, a), (a, [b, a])):
                    try:
                        fn(*args)
                    except Exception:
                        pass


@pytest.mark.parametrize("value", [math.nan, math.inf, -math.inf, -1e308])
def test_float_parameters_never_crash(tier, value):
    for name, fn in _public_functions(tier):
        if not name.startswith("jaro_winkler"):
            continue
        try:
            fn("abc", ["abd"] if "similarities" in name or "top_k" in name else "abd",
               prefix_weight=value, prefix_threshold=value)
        except Exception:
            pass
