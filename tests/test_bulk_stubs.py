"""The portable tier has no bulk comparisons: its `cdist`,
`cdist_above_threshold` and `cdist_top_k` convert their arguments, resolve
the scorer and then refuse the call."""

import re

import pytest

from conftest import BUILT

NOT_IMPLEMENTED = "{} is not implemented for this backend; use a SIMD-capable backend (any non-generic)."
UNKNOWN = {
    "cdist": "cdist scorer must be a Scorer enum value or a known quorvan scoring function "
             "(e.g. quorvan.levenshtein_scores).",
    "cdist_above_threshold": "cdist_above_threshold scorer must be a normalized Scorer enum "
                             "value or a known quorvan scoring function (e.g. "
                             "quorvan.jaro_similarities).",
    "cdist_top_k": "cdist_top_k scorer must be a normalized Scorer enum value or a known "
                   "quorvan scoring function.",
}
EXTRA = {"cdist": {}, "cdist_above_threshold": {"threshold": 5.0}, "cdist_top_k": {"k": 3}}


@pytest.fixture
def portable():
    if "_tierd" not in BUILT:
        pytest.skip("_tierd not built")
    return BUILT["_tierd"]


@pytest.mark.parametrize("name", list(EXTRA))
def test_stubs_refuse_after_resolving_the_scorer(portable, name):
    fn = getattr(portable, name)
    called = []

    def bar(**kw):
        called.append(kw)

    message = NOT_IMPLEMENTED.format(name)
    # Integer-valued, out-of-range and similarity ids alike; inputs the real
    # functions refuse are never looked at; the bar is never made.
    for scorer in (0, 1, 99, -5):
        with pytest.raises(NotImplementedError, match=f"^{re.escape(message)}$"):
            fn([b"a", "\u0101"], [b"b"], scorer=scorer, tqdm=bar, **EXTRA[name])
    assert called == []
    with pytest.raises(RuntimeError):
        fn([b"a"], [b"b"], scorer=2**40, **EXTRA[name])
    unknown = lambda q, t: None  # noqa: E731
    with pytest.raises(ValueError) as info:
        fn([b"a"], [b"b"], scorer=unknown, **EXTRA[name])
    assert str(info.value) == UNKNOWN[name]
    portable._register_scorer(unknown, 4)
    with pytest.raises(NotImplementedError):
        fn([b"a"], [b"b"], scorer=unknown, **EXTRA[name])
    for bad in (-1, 1.5):
        with pytest.raises(TypeError):
            fn([b"a"], [b"b"], scorer=0, cpu_count=bad, **EXTRA[name])
    assert fn.__doc__.endswith("-> None")


def test_top_k_stub_takes_only_bools_for_reject_duplicates(portable):
    with pytest.raises(TypeError):
        portable.cdist_top_k([b"a"], [b"b"], scorer=1, k=1, reject_duplicates=1)
    with pytest.raises(NotImplementedError):
        portable.cdist_top_k([b"a"], [b"b"], scorer=1, k=1, reject_duplicates=True)
    assert isinstance(portable._ThresholdIterator, type)
