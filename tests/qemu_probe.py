"""Run under an emulated processor without AVX-512 (see test_qemu_smoke.py):
the module must import, raise the processor RuntimeError from checked
functions and still answer unchecked ones correctly."""

import sys

sys.path.insert(0, sys.argv[1])
from conftest import load_tier  # noqa: E402

m = load_tier("_tiera")
assert m is not None, "_tiera not built"
assert m.__doc__ == "x86 AVX-512F/BW/VL alignment backend.", m.__doc__
try:
    m.levenshtein_scores(b"abc", [b"abd"])
except RuntimeError as exc:
    assert str(exc) == "x86 AVX-512BWVL backend is not available on this machine", exc
else:
    raise AssertionError("checked function ran without AVX-512")
for fn in (m.smith_waterman_score, m.smith_waterman_farrar_score):
    try:
        fn(b"ACGT", b"TTACGTTT")
    except RuntimeError as exc:
        assert str(exc) == "x86 AVX-512BWVL backend is not available on this machine", exc
    else:
        raise AssertionError("local alignment ran without AVX-512")
assert m.levenshtein_score("saturday", "sunday") == 3
assert m.levenshtein_score(b"a" * 200, b"b" * 150 + b"a" * 10, 20) == 21
assert m.levenshtein_normalized_score("saturday", "sunday", 1) == 1 - 2 / 8
print("ok")
