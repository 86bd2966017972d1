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


def _says(words):
    """Whether the README says `words` (whitespace not compared)."""
    return _normal(words) in _normal(README.read_text())


def _outcome(call):
    """call()'s value, or the type and message of what it raises."""
    try:
        return call()
    except Exception as exc:  # noqa: BLE001 - the outcome is what is compared
        return type(exc).__name__, str(exc).partition("\n")[0]


def _raised(call, raised):
    """Whether call() raises `raised`: (type name, message), or a type name
    alone (its message is the binding layer's, naming the signature)."""
    found = _outcome(call)
    return (found[0] if isinstance(raised, str) else found) == raised


BAD_CAST = ("RuntimeError", "std::bad_cast")
# A pair whose scores need 16-bit lanes: width 8 is too narrow for it.
WIDE = (b"ACGT" * 100, b"ACGT" * 100)
CALLS = {
    "width": lambda t, v: t.needleman_wunsch_score(*WIDE, width=v),
    "score_cutoff": lambda t, v: t.levenshtein_score(b"saturday", b"sunday", score_cutoff=v),
}
for _gap in ("gap_open_score", "gap_extend_score", "match_score", "mismatch_score",
             "gap_score"):
    CALLS[_gap] = lambda t, v, _gap=_gap: t.needleman_wunsch_score(b"ACGTT", b"ACGAT",
                                                                   **{_gap: v})


@pytest.mark.parametrize("words, keyword, given, acts_as", [
    ('`width="8"` is `width=8`', "width", "8", 8),
    ('`width=b"16"` is `width=16`', "width", b"16", 16),
    ('`score_cutoff="1"` is `score_cutoff=1`', "score_cutoff", "1", 1),
    ("`str` or `bytes` of a base-10 integer", "gap_score", "-2", -2),
    ("`str` or `bytes` of a base-10 integer", "gap_open_score", b"-3", -3),
])
def test_the_integer_conversion_takes_digit_strings(tier, words, keyword, given, acts_as):
    assert _says(words)
    call = CALLS[keyword]
    assert _outcome(lambda: call(tier, given)) == _outcome(lambda: call(tier, acts_as))


@pytest.mark.parametrize("words, keyword, given, raised", [
    ("For `width` a float (8.0)", "width", 8.0, BAD_CAST),
    ('a string of no integer ("8.0")', "width", "8.0", BAD_CAST),
    ("outside 0 to 2**32 - 1 (-8, 2**32)", "width", -8, BAD_CAST),
    ("outside 0 to 2**32 - 1 (-8, 2**32)", "width", 2**32, BAD_CAST),
    ("for `score_cutoff`, `gap_open_score` and `gap_extend_score` a float", "score_cutoff",
     1.0, BAD_CAST),
    ("an integer outside the signed 64-bit range raises the same", "score_cutoff", 2**63,
     BAD_CAST),
    ("`gap_open_score` and `gap_extend_score` a float", "gap_extend_score", -1.0, BAD_CAST),
    ("`gap_score` TypeError", "gap_score", -1.0, "TypeError"),
    ("`mismatch_score` and `gap_score` TypeError", "mismatch_score", -1.0, "TypeError"),
])
def test_what_the_integer_conversion_refuses(tier, words, keyword, given, raised):
    assert _says(words)
    assert _raised(lambda: CALLS[keyword](tier, given), raised)


def _cdist_calls(tier):
    if tier.__name__.endswith("_tierd"):
        pytest.skip("the portable tier's bulk comparisons refuse every call")
    return [lambda s: tier.cdist([b"ab"], [b"ab"], scorer=s),
            lambda s: tier.cdist_top_k([b"ab"], [b"ab"], scorer=s, k=1),
            lambda s: list(tier.cdist_above_threshold([b"ab"], [b"ab"], scorer=s,
                                                      threshold=0.5))]


@pytest.mark.parametrize("words, scorer, raised", [
    ("`cdist: unexpected double-valued scorer (99)`", 99,
     ("RuntimeError", "cdist: unexpected double-valued scorer (99)")),
    ("while it fits 32 bits (-2**31 to 2**31 - 1)", -2**31,
     ("RuntimeError", f"cdist: unexpected double-valued scorer ({-2**31})")),
    ("while it fits 32 bits (-2**31 to 2**31 - 1)", 2**31 - 1,
     ("RuntimeError", f"cdist: unexpected double-valued scorer ({2**31 - 1})")),
    ('RuntimeError "std::bad_cast" beyond (`scorer=2**70`)', 2**31, BAD_CAST),
    ('RuntimeError "std::bad_cast" beyond (`scorer=2**70`)', 2**70, BAD_CAST),
    ("a `str`, `bytes` or float there is no id (ValueError", "1", "ValueError"),
    ("a `str`, `bytes` or float there is no id (ValueError", 1.0, "ValueError"),
])
def test_the_scorer_id_sentence_of_the_cdist_functions(tier, words, scorer, raised):
    assert _says(words)
    for call in _cdist_calls(tier):
        assert _raised(lambda: call(scorer), raised), _outcome(lambda: call(scorer))


@pytest.mark.parametrize("scorer, raised", [
    (99, ("ValueError", "unknown Scorer value")),
    (2**31 - 1, ("ValueError", "unknown Scorer value")),
    (2**31, "TypeError"),
    (2**70, "TypeError"),
    (7.0, "TypeError"),
])
def test_the_scorer_id_sentence_of_extract(tier, scorer, raised):
    assert _says("raises ValueError `unknown Scorer value` for an id outside 0 to 11 that "
                 "fits 32 bits and TypeError for one beyond or a float")
    assert _raised(lambda: tier.extract(b"abc", [b"abd", b"xbc"], scorer=scorer), raised)


def test_extract_takes_a_digit_string_as_the_id(tier):
    assert _says('`scorer="7"` is `scorer=7`')
    targets = [b"abd", b"xbc", b"abcd"]
    assert tier.extract(b"abc", targets, scorer="7") == tier.extract(b"abc", targets, scorer=7)
    assert tier.extract(b"abc", targets, scorer=b"0") == tier.extract(b"abc", targets, scorer=0)
