"""Run under an emulated processor without AVX-512 (see test_qemu_smoke.py):
the module must import, raise the processor RuntimeError from checked
functions and still answer unchecked ones correctly."""

import sys

sys.path.insert(0, sys.argv[1])
from conftest import load_tier  # noqa: E402
from reference import jaro_winkler  # noqa: E402

m = load_tier("_tiera")
assert m is not None, "_tiera not built"
assert m.__doc__ == "x86 AVX-512F/BW/VL alignment backend.", m.__doc__


def expect_processor_error(call):
    try:
        call()
    except RuntimeError as exc:
        assert str(exc) == "x86 AVX-512BWVL backend is not available on this machine", exc
    else:
        raise AssertionError("checked function ran without AVX-512")


expect_processor_error(lambda: m.levenshtein_scores(b"abc", [b"abd"]))
expect_processor_error(lambda: m.levenshtein_normalized_scores(b"abc", [b"abd"] * 9, 1))
expect_processor_error(lambda: m.levenshtein_top_k(b"abc", [b"abd"]))
expect_processor_error(lambda: m.levenshtein_normalized_top_k(b"abc", []))
expect_processor_error(lambda: m.damerau_levenshtein_scores(b"ab", [b"ba"] * 9))
expect_processor_error(lambda: m.damerau_levenshtein_normalized_scores(b"ab", 5))
expect_processor_error(lambda: m.damerau_levenshtein_top_k(b"ab", [b"ba"]))
expect_processor_error(lambda: m.damerau_levenshtein_normalized_top_k(b"ab", []))
assert m.damerau_levenshtein_score(b"ab", b"ba") == 1
# The snapshot of `targets` comes before the check in the top-k functions.
try:
    m.levenshtein_top_k(b"abc", 5)
except TypeError as exc:
    assert str(exc) == "targets must be a sequence of target sequences", exc
else:
    raise AssertionError("levenshtein_top_k accepted an int as targets")
expect_processor_error(lambda: m.jaro_similarities(b"MARTHA", [b"MARHTA"]))
expect_processor_error(lambda: m.jaro_winkler_top_k(b"MARTHA", [b"MARHTA"]))
expect_processor_error(lambda: m.smith_waterman_score(b"ACGT", b"TTACGTTT"))
expect_processor_error(lambda: m.smith_waterman_farrar_score(b"ACGT", b"TTACGTTT"))
# The bulk comparisons resolve the scorer first, then check the processor.
expect_processor_error(lambda: m.cdist([b"a"], [b"b"], scorer=0))
expect_processor_error(lambda: m.cdist(5, 5, scorer=m.jaro_similarities))
expect_processor_error(lambda: m.cdist_top_k([b"a"], [b"b"], scorer=1, k=1))
expect_processor_error(lambda: m.cdist_above_threshold([b"a"], [b"b"], scorer=1, threshold=0.5))
expect_processor_error(lambda: m.extract(b"a", [b"b"], scorer=7))
# extract checks the processor only for the ids with multi-target kernels.
assert m.extract(b"ab", [b"ab", b"ax"], scorer=4, k=1) == [(b"ab", 0, 0)]
assert m.extract(b"ab", [b"ab", b"ax"], scorer=9, k=1) == [(b"ab", 1.0, 0)]
try:
    m.cdist([b"a"], [b"b"], scorer=lambda q, t: 0)
except ValueError as exc:
    assert str(exc).startswith("cdist scorer must be"), exc
else:
    raise AssertionError("cdist accepted an unknown scorer")
assert m.levenshtein_score("saturday", "sunday") == 3
assert m.levenshtein_score(b"a" * 200, b"b" * 150 + b"a" * 10, 20) == 21
assert m.levenshtein_normalized_score("saturday", "sunday", 1) == 1 - 2 / 8
q = bytes(range(256)) * 5
t = bytes(reversed(q))
assert m.hamming_score(q, t) == sum(x != y for x, y in zip(q, t))
assert m.hamming_scores(q, [t, q]).tolist() == [m.hamming_score(q, t), 0]
assert m.hamming_score("\u0100" * 70, "\u0100" * 69 + "a") == 1
assert m.hamming_top_k("ab", ["ab", "ax", "xy"], 2) == [("ax", 1, 1), ("ab", 0, 0)]
assert m.true_damerau_levenshtein_score("abcdef", "badcfe") == 3
assert m.true_damerau_levenshtein_normalized_scores("ca", ["abc"]).tolist() == [1 - 2 / 3]
assert m.jaro_similarity("MARTHA", "MARHTA") == 0.9444444444444445
assert m.jaro_similarity(b"x" * 100, b"x" * 99 + b"y") == ((99 / 100 + 99 / 100) + 99 / 99) / 3
assert m.jaro_winkler_similarity([1, 2, 3], [1, 2, 4]) == jaro_winkler([1, 2, 3], [1, 2, 4])
assert m.jaro_winkler_similarity("cbac", "ccbca") == 0.8049999999999999
assert m.damerau_levenshtein_score("ca", "abc") == 3
assert m.damerau_levenshtein_score("x" + "ab" * 40 + "cd", "x" + "ba" * 40 + "dc") == 3
assert m.indel_score("saturday", "sunday") == 4
assert m.indel_scores("sa\u0101turday", ["sunday", [1], ()]).tolist() == [5, 10, 9]
print("ok")
