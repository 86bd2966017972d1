"""`_tierb`, the AVX10.1/256 build: its processor check where the processor
fails it, its test build, and its many-target functions, which score every
target as a pair of its own."""

import json
import os
import subprocess
import sys

import numpy as np
import pytest

from conftest import (BUILT, TIERB_FAITHFUL, TIERB_ISA_TESTING, child_script, in_ci, probe,
                      require_hooks)
from test_module import BATCH_PREPARED

MESSAGE = "x86 AVX10.1 256-bit backend is not available on this machine"
CHANNEL = "Farrar token channel supports at most 256 distinct symbols"
NARROWER = "width cannot be narrower than the automatically selected kernel width"
MANY = ("smith_waterman_scores", "smith_waterman_farrar_scores", "needleman_wunsch_scores")


def _runs(name):
    return name in BUILT and probe(BUILT[name]) is None


@pytest.fixture
def refused():
    """The faithful `_tierb` on a processor whose check fails."""
    if TIERB_FAITHFUL is None:
        pytest.skip("_tierb not built")
    if probe(TIERB_FAITHFUL) is None:
        pytest.skip("this processor reports AVX10.1/256")
    return TIERB_FAITHFUL


@pytest.fixture
def tierb():
    """The `_tierb` the tests run: the faithful build, else the test build."""
    if not _runs("_tierb"):
        pytest.skip("no _tierb build runs on this processor")
    return BUILT["_tierb"]


def test_checked_functions_refuse_without_the_processor(refused):
    calls = [
        lambda m: m.smith_waterman_score(b"A", b"A"),
        lambda m: m.levenshtein_scores(b"a", [b"a"]),
        lambda m: m.cdist([b"a"], [b"a"], scorer=0),
        lambda m: m.extract(b"a", [b"a"], scorer=0),
        # The many-target alignment functions check once per target.
        lambda m: m.smith_waterman_scores(b"A", [b"A"]),
        lambda m: m.smith_waterman_farrar_scores(b"A", [b"A"]),
        lambda m: m.needleman_wunsch_scores(b"A", [b"A"], gap_open_score=-2),
        lambda m: m.smith_waterman_top_k(b"A", [b"A"], k=0),
    ]
    for call in calls:
        with pytest.raises(RuntimeError, match=f"^{MESSAGE}$"):
            call(refused)
    # An empty target list checks nothing; unchecked metrics answer.
    for name in MANY:
        empty = getattr(refused, name)(b"A", [], width=7)
        assert empty.dtype == np.int64 and empty.shape == (0,)
    assert refused.smith_waterman_top_k(b"A", []) == []
    assert refused.levenshtein_score(b"kitten", b"sitting") == 3


def test_isa_testing_build_loads_beside_the_faithful_one():
    if TIERB_ISA_TESTING is None:
        if in_ci():
            pytest.fail("the test suite needs the QUORVAN_TIERB_ISA_TESTING build")
        pytest.skip("the test build of _tierb was not built")
    faithful = TIERB_FAITHFUL
    assert TIERB_ISA_TESTING is not faithful
    assert TIERB_ISA_TESTING.__doc__ == faithful.__doc__
    assert dir(TIERB_ISA_TESTING) == dir(faithful)
    # Its check waives only AVX10.1/256: it runs wherever AVX-512F/BW/VL do.
    assert (probe(TIERB_ISA_TESTING) is None) == _runs("_tiera")
    if probe(TIERB_ISA_TESTING) is None and probe(faithful) is None:
        args = (b"ACGTTGCA" * 9, [b"ACGTAGCA" * 8, b"", b"TTT"])
        for name in MANY:
            assert (getattr(TIERB_ISA_TESTING, name)(*args).tolist()
                    == getattr(faithful, name)(*args).tolist())


PROBE_IN_CHILD = """
import json
from quorvan import _processor
try:
    tier.levenshtein_scores(b"a", [b"a"])
    refused = None
except RuntimeError as exc:
    refused = str(exc)
print(json.dumps({"file": tier.__file__, "refused": refused,
                  "features": _processor.features()}))
"""


def _probe_in_child(module, hide=None):
    env = dict(os.environ)
    env.pop("QUORVAN_TEST_HIDE_CPU_FEATURES", None)
    if hide is not None:
        env["QUORVAN_TEST_HIDE_CPU_FEATURES"] = hide
    run = subprocess.run([sys.executable, "-c", child_script(module, PROBE_IN_CHILD)],
                         capture_output=True, text=True, env=env, timeout=120)
    assert run.returncode == 0, run.stderr[-2000:]
    return json.loads(run.stdout)


@pytest.mark.child_process
def test_child_process_loads_the_build_the_tests_run(tierb):
    # Where the processor lacks AVX10.1 (or the switch below hides it) that
    # is the test build, which a child importing quorvan._tierb would miss.
    got = _probe_in_child(tierb)
    assert got["file"] == tierb.__file__
    assert got["refused"] is None
    if not TIERB_FAITHFUL or probe(TIERB_FAITHFUL):
        assert tierb is TIERB_ISA_TESTING


@pytest.mark.parametrize("hide, refusing, still_running", [
    ("avx10_1_256", ["_tierb"], ["_tiera", "_tierc", "_tierb (test build)"]),
    ("avx512bw,avx10_1_256", ["_tiera", "_tierb", "_tierb (test build)"], ["_tierc"]),
    ("sse4_1", ["_tierc"], ["_tierd"]),
])
@pytest.mark.child_process
def test_hidden_features_make_the_checks_refuse(hide, refusing, still_running):
    """QUORVAN_TEST_HIDE_CPU_FEATURES (builds with the test hooks) runs a
    process as on a processor without the named features: how the suite is
    run, on a processor with AVX10.1, as it runs on one without."""
    modules = {name: TIERB_FAITHFUL if name == "_tierb" else BUILT.get(name)
               for name in ("_tiera", "_tierb", "_tierc", "_tierd")}
    modules["_tierb (test build)"] = TIERB_ISA_TESTING
    if any(modules[n] is None for n in refusing + still_running):
        pytest.skip("a module of this case was not built")
    require_hooks(modules[refusing[0]])
    messages = {"_tiera": "x86 AVX-512BWVL backend is not available on this machine",
                "_tierb": MESSAGE, "_tierb (test build)": MESSAGE,
                "_tierc": "x86 SSE4.1 backend is not available on this machine"}
    for name in refusing:
        got = _probe_in_child(modules[name], hide)
        assert got["refused"] == messages[name], name
        for feature in hide.split(","):
            assert got["features"][feature] is False
    for name in still_running:
        if name == "_tierd" or _probe_in_child(modules[name])["refused"] is None:
            assert _probe_in_child(modules[name], hide)["refused"] is None, name


def test_surface_is_tiera_minus_the_batch_prepared_objects():
    if "_tiera" not in BUILT or "_tierb" not in BUILT:
        pytest.skip("_tiera or _tierb not built")
    def registered(module):  # in registration order
        return [n for n in vars(module) if not n.startswith(("__", "_test_"))]

    want = [n for n in registered(BUILT["_tiera"]) if n not in BATCH_PREPARED]
    for name in ("_tierb", "_tierc", "_tierd"):
        if name in BUILT:
            module = BUILT[name]
            assert registered(module) == want, name
            classes = [n for n in want if isinstance(vars(module)[n], type)]
            methods = [(c, n) for c in classes for n in ("__iter__", "__next__")
                       if n in vars(vars(module)[c])]
            # 76 functions and methods, 6 classes
            assert (len(want) - len(classes) + len(methods), len(classes)) == (76, 6), name


def test_explicit_width_is_checked_against_each_pair(tierb):
    # Each pair takes its own automatic width, so an explicit one too narrow
    # for one target fails only when that target is reached.
    for name in MANY:
        fn = getattr(tierb, name)
        assert fn(b"AC", [b"AC"], width=8).tolist() == [fn(b"AC", [b"AC"])[0]]
        with pytest.raises(ValueError, match=f"^{NARROWER}$"):
            fn(b"AC", [b"AC", b"A" * 200], width=8)


def test_channel_is_per_pair(tierb):
    # 300 distinct characters over the call, at most 256 in any pair: the
    # batch tiers share one channel over all targets and refuse.
    query = "".join(chr(0x100 + i) for i in range(100))
    targets = ["".join(chr(0x100 + i) for i in range(j, j + 150)) for j in (0, 150)]
    for name, one in zip(MANY, ("smith_waterman_score", "smith_waterman_farrar_score",
                                "needleman_wunsch_score")):
        for gaps in ({}, {"gap_open_score": -3, "gap_extend_score": -1}):
            want = [getattr(tierb, one)(query, t, **gaps) for t in targets]
            assert getattr(tierb, name)(query, targets, **gaps).tolist() == want
            for other in ("_tiera", "_tierc"):
                if _runs(other):
                    with pytest.raises(ValueError, match=f"^{CHANNEL}$"):
                        getattr(BUILT[other], name)(query, targets, **gaps)
    # k at least the number of targets: every target, in input order.
    want = [tierb.smith_waterman_score(query, t) for t in targets]
    top = tierb.smith_waterman_top_k(query, targets, k=2)
    assert [(t, s, i) for t, s, i in top] == [(targets[i], want[i], i) for i in (0, 1)]
    # A single pair over 256 symbols still meets the channel limit.
    wide = "".join(chr(0x100 + i) for i in range(300))
    with pytest.raises(ValueError, match=f"^{CHANNEL}$"):
        tierb.smith_waterman_scores(wide, [wide[::-1]])


def test_jaro_scorer_resolves_to_its_id(tierb):
    queries, choices = [b"MARTHA", b"DIXON"], [b"MARHTA", b"DICKSONX", b""]
    by_function = tierb.cdist(queries, choices, scorer=tierb.jaro_similarities)
    assert by_function.tolist() == tierb.cdist(queries, choices, scorer=6).tolist()
