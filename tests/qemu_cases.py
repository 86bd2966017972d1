"""The calls the emulated-processor runs make (tests/qemu_probe.py) and the
reference values the host checks them against (tests/test_qemu_smoke.py).
Cases come from a fixed seed, so both sides build the same list."""

import random

import reference as ref

BIG = 2**40

# Functions that run the processor check, each with one small call; a key
# "name/label" is a further call of the function called name.  A tier
# without the function is not asked.
CHECKED = {
    "smith_waterman_score": ((b"ACGT", b"TTACGTTT"), {}),
    "smith_waterman_farrar_score": ((b"ACGT", b"TTACGTTT"), {}),
    "needleman_wunsch_score": ((b"ACGT", b"TTACGTTT"), {}),
    # Invalid inputs (bytes against str) still meet the processor check first.
    "needleman_wunsch_score/invalid": ((b"ACGT", "ACGT"), {"gap_open_score": -3, "gap_extend_score": -1}),
    "_prepare_smith_waterman_farrar_score": ((b"ACGT", b"TTACGTTT"), {}),
    # The path functions (on the tiers that have them): the check comes
    # before any input is read, so an iterator is not consumed either.
    "smith_waterman_path": ((b"ACGT", b"TTACGTTT"), {}),
    "smith_waterman_path_info": ((iter([1, 2]), [2]), {"gap_score": 1}),
    "needleman_wunsch_path": ((b"ACGT", "ACGT"), {}),
    "needleman_wunsch_path_info": ((b"ACGT", b"TTACGTTT"), {"gap_score": 0}),
    # The CIGAR routers check in each route, after every conversion.
    "smith_waterman_cigar": ((b"ACGT", b"TTACGTTT"), {}),
    "smith_waterman_trace_cigar": ((b"ACGT", b"TTACGTTT"), {"gap_score": 1}),
    "_smith_waterman_cigar_digest": ((b"ACGT", b"TTACGTTT"), {}),
    "smith_waterman_trade_cigar": ((b"ACGT", b"TTACGTTT"), {}),
    "needleman_wunsch_cigar": ((b"ACGT", b"TTACGTTT"), {}),
    "_needleman_wunsch_cigar_digest": ((b"ACGT", b"TTACGTTT"), {"gap_score": 1}),
    "_smith_waterman_affine_checkpointed_cigar": ((b"ACGT", b"TTACGTTT"), {}),
    "_needleman_wunsch_affine_checkpointed_cigar": ((b"ACGT", b"TTACGTTT"), {}),
    # The affine routes and the prepared affine CIGAR check before reading.
    "smith_waterman_path/affine": ((b"ACGT", b"TTACGTTT"), {"gap_open_score": -3,
                                                            "gap_extend_score": -1}),
    "needleman_wunsch_path_info/affine": ((iter([1, 2]), [2]), {"gap_extend_score": 2}),
    "smith_waterman_cigar/affine": ((b"ACGT", b"TTACGTTT"), {"gap_open_score": -3,
                                                             "gap_extend_score": -1}),
    "needleman_wunsch_cigar/affine": ((b"ACGT", b"TTACGTTT"), {"gap_extend_score": 0}),
    "_prepare_smith_waterman_affine_cigar": ((b"ACGT", b"TTACGTTT"), {}),
    "_prepare_needleman_wunsch_affine_cigar": ((b"ACGT", "ACGT"), {}),
    # Unequal gaps are refused only once the processor check has passed.
    "_prepare_smith_waterman_farrar_score/unequal": (
        (b"ACGT", b"TTACGTTT"), {"gap_open_score": -2, "gap_extend_score": -1}),
    "_prepare_needleman_wunsch_affine_score": ((b"ACGT", b"TTACGTTT"), {}),
    # The prepared batch forms (only in the tiers built with them).
    "_prepare_smith_waterman_scores": ((b"ACGT", [b"TTACGTTT"]), {}),
    "_prepare_smith_waterman_scores/unequal": (
        (b"ACGT", [b"TTACGTTT"]), {"gap_open_score": -2, "gap_extend_score": -1}),
    "_prepare_needleman_wunsch_scores/unequal": (
        (b"ACGT", [b"TTACGTTT"]), {"gap_extend_score": -2}),
    "_prepare_needleman_wunsch_affine_scores": ((b"ACGT", [b"TTACGTTT"]), {}),
    "levenshtein_scores": ((b"abc", [b"abd"]), {}),
    "levenshtein_top_k": ((b"abc", [b"abd"]), {}),
    "damerau_levenshtein_scores": ((b"ab", [b"ba"] * 9), {}),
    "damerau_levenshtein_normalized_top_k": ((b"ab", []), {}),
    "jaro_similarities": ((b"MARTHA", [b"MARHTA"]), {}),
    "jaro_winkler_top_k": ((b"MARTHA", [b"MARHTA"]), {}),
    # The bulk comparisons resolve the scorer first, then check.
    "extract": ((b"MARTHA", [b"MARHTA"]), {"scorer": 7}),
    "cdist": (([b"a"], [b"b"]), {"scorer": 0}),
    "cdist_top_k": (([b"a"], [b"b"]), {"scorer": 1, "k": 1}),
    "cdist_above_threshold": (([b"a"], [b"b"]), {"scorer": 1, "threshold": 0.5}),
    "smith_waterman_scores": ((b"ACGT", [b"TTACGTTT"]), {}),
    "smith_waterman_top_k": ((b"ACGT", [b"TTACGTTT"]), {}),
}

# Calls whose width does not convert: the conversion error comes before the
# processor check on every processor.
BAD_CAST = {
    "smith_waterman_path": ((b"ACGT", b"TTACGTTT"), {"width": -1}),
    "needleman_wunsch_path_info": ((b"ACGT", b"TTACGTTT"), {"width": -1}),
    "smith_waterman_cigar": ((b"ACGT", b"TTACGTTT"), {"width": -1}),
    "_needleman_wunsch_cigar_digest": ((b"ACGT", b"TTACGTTT"), {"width": -1}),
}

# A `targets` that is no sequence, on the batch route (no positive gap): the
# score functions check the processor before they read any input, while
# `smith_waterman_top_k` makes its target sequence first of all.  A tier
# that scores target by target (`_tierb`, `_tierd`) reads the targets first.
TARGETS_NOT_A_SEQUENCE = "TypeError: targets must be a sequence of target sequences"
BATCH_INTAKE = {
    "smith_waterman_scores": (("a", 5), {}),
    "smith_waterman_farrar_scores": (("a", 5), {}),
    "needleman_wunsch_scores": (("a", 5), {"gap_open_score": -3, "gap_extend_score": -1}),
    "smith_waterman_top_k": (("a", 5), {}),
}
CHECKS_BEFORE_TARGETS = ("smith_waterman_scores", "smith_waterman_farrar_scores",
                         "needleman_wunsch_scores")

# The many-target alignment functions; a tier that scores target by target
# (`_tierb`) checks nothing for an empty target list.
EMPTY_TARGETS = ("smith_waterman_scores", "smith_waterman_farrar_scores",
                 "needleman_wunsch_scores", "smith_waterman_top_k")


def _local_reference(query, target, match_score=2, mismatch_score=-1, gap_score=-1,
                     gap_open_score=None, gap_extend_score=None, width=None):
    return ref.smith_waterman(query, target, match_score, mismatch_score, gap_score,
                              gap_open_score, gap_extend_score)


def _global_reference(query, target, match_score=2, mismatch_score=-1, gap_score=-1,
                      gap_open_score=None, gap_extend_score=None, width=None):
    return ref.needleman_wunsch(query, target, match_score, mismatch_score, gap_score,
                                gap_open_score, gap_extend_score)


def _many(pair):
    return lambda query, targets, **kw: [pair(query, t) for t in targets]


def _winkler_bytes(query, targets):
    # Byte inputs take the one-to-many byte road, which fuses the boost.
    return [ref.jaro_winkler(query, t, fused=True) for t in targets]


def _sequence(rng, n, alphabet=b"ACGT"):
    return bytes(rng.choice(alphabet) for _ in range(n))


def unchecked_cases():
    """Functions without the processor check: they must answer on any
    x86-64 processor."""
    q = bytes(range(256)) * 3
    return [
        ("levenshtein_score", ("saturday", "sunday"), {}, ref.levenshtein),
        ("levenshtein_score", (b"a" * 200, b"b" * 150 + b"a" * 10), {}, ref.levenshtein),
        ("damerau_levenshtein_score", ("x" + "ab" * 40, "x" + "ba" * 40), {}, ref.osa),
        ("indel_score", ("sa\u0101turday", "sunday"), {}, ref.indel),
        # Byte inputs the many-target Indel kernel would take: without the
        # processor's instructions every target takes the single-pair road.
        ("indel_scores", (b"saturday", [b"sunday", b""] * 5), {}, _many(ref.indel)),
        ("indel_scores", (b"x" * 100, [b"x" * 99 + b"y", b"y" * 300]), {}, _many(ref.indel)),
        ("hamming_score", (q, bytes(reversed(q))), {}, ref.hamming),
        ("hamming_scores", (q, [bytes(reversed(q)), q]), {}, _many(ref.hamming)),
        ("true_damerau_levenshtein_score", ("abcdef", "badcfe"), {}, ref.true_damerau),
        ("jaro_similarity", ("MARTHA", "MARHTA"), {}, ref.jaro),
        ("jaro_winkler_similarity", ([1, 2, 3], [1, 2, 4]), {}, ref.jaro_winkler),
    ]


def vector_cases():
    """A differential subset of the vector kernels: local scores at every
    width and gap model, and the multi-target metric kernels."""
    rng = random.Random(2024)
    cases = []
    local = ("smith_waterman_score", _local_reference)
    for width in (8, 16, 32, 64):
        n = 10 if width == 8 else 70
        q, t = _sequence(rng, n), _sequence(rng, n + 2)
        cases.append((*local[:1], (q, t), {"width": width}, local[1]))
        cases.append((*local[:1], (q, t),
                      {"width": width, "gap_open_score": -3, "gap_extend_score": -1}, local[1]))
    q, t = _sequence(rng, 33), _sequence(rng, 40)
    cases.append((*local[:1], (q, t),
                  {"match_score": BIG, "mismatch_score": -BIG, "gap_score": -BIG}, local[1]))
    cases.append((*local[:1], (q, t),
                  {"match_score": BIG, "mismatch_score": -3 * BIG, "gap_open_score": -2 * BIG,
                   "gap_extend_score": -BIG}, local[1]))
    cases.append((*local[:1], (q, t), {"gap_score": 1}, local[1]))
    long_query = _sequence(rng, 1024)
    cases.append((*local[:1], (long_query, long_query[100:400] + _sequence(rng, 50)), {},
                  local[1]))
    cases.append(("smith_waterman_farrar_score", (q, t), {"gap_open_score": -2,
                                                         "gap_extend_score": -1}, local[1]))
    glob = ("needleman_wunsch_score", _global_reference)
    for width in (8, 16, 32, 64):
        n = 10 if width == 8 else 70
        q, t = _sequence(rng, n), _sequence(rng, n + 3)
        for gaps in ({}, {"gap_open_score": -3, "gap_extend_score": -1},
                     {"gap_open_score": -1, "gap_extend_score": -2}):
            cases.append((glob[0], (q, t), {"width": width, **gaps}, glob[1]))
    cases.append((glob[0], (q, t), {"gap_score": 1}, glob[1]))
    cases.append((glob[0], (q, t), {"gap_open_score": 2, "gap_extend_score": 1}, glob[1]))
    for n in (1, 63, 64, 65, 256):
        query = _sequence(rng, n, b"abc")
        targets = [b"", query] + [_sequence(rng, rng.choice((1, n, n + 5)), b"abc")
                                  for _ in range(3)]
        cases.append(("levenshtein_scores", (query, targets), {}, _many(ref.levenshtein)))
        cases.append(("damerau_levenshtein_scores", (query, targets), {}, _many(ref.osa)))
        cases.append(("indel_scores", (query, targets), {}, _many(ref.indel)))
        cases.append(("jaro_winkler_similarities", (query, targets), {}, _winkler_bytes))
    queries = [b"", b"ab", _sequence(rng, 70, b"ab"), _sequence(rng, 256, b"ab")]
    targets = queries + [_sequence(rng, 9, b"ab")] * 9
    for scorer, pair in ((0, ref.levenshtein), (3, _normalized(ref.osa)), (6, ref.jaro)):
        cases.append(("cdist", (queries, targets), {"scorer": scorer, "cpu_count": 2},
                      _matrix(pair)))
    return cases


def _matrix(pair):
    return lambda queries, targets, **kw: [[pair(q, t) for t in targets] for q in queries]


def _normalized(distance):
    return lambda a, b: ref.normalized_by_longer(distance(a, b), len(a), len(b))


def path_cases():
    """Path and CIGAR calls of every gap model (both algorithms, lengths
    around the lane counts, every width); an emulated tier must give what the
    same tier gives on the host."""
    rng = random.Random(26)
    gaps = [{"gap_score": -1}, {"gap_score": 0}, {"gap_score": 1},
            {"gap_open_score": -3, "gap_extend_score": -1},
            {"gap_open_score": -1, "gap_extend_score": -2},
            {"gap_open_score": -2, "gap_extend_score": 1}]
    names = [f"{stem}{suffix}" for stem in ("smith_waterman", "needleman_wunsch")
             for suffix in ("_path", "_path_info", "_cigar")]
    cases = []
    for n, width in ((1, None), (7, 8), (17, 16), (33, 32), (65, 64)):
        q, t = _sequence(rng, n), _sequence(rng, n + 2)
        for kw in gaps:
            for name in names:
                cases.append((name, (q, t), dict(kw, width=width)))
    return cases


def path_value(value):
    """A path or CIGAR result as JSON-friendly values."""
    if isinstance(value, str):
        return value
    return [value.score, value.query_start, value.query_end, value.target_start,
            value.target_end, value.operations]


def run_paths(module):
    out = []
    for name, args, kwargs in path_cases():
        try:
            out.append(path_value(getattr(module, name)(*args, **kwargs)))
        except NotImplementedError as exc:  # affine routes not built in this tier
            out.append(f"NotImplementedError: {exc}")
    return out


NOT_IMPLEMENTED = "not implemented"  # the portable tier's bulk comparisons


def run(module, cases):
    out = []
    for name, args, kwargs, _ in cases:
        try:
            value = getattr(module, name)(*args, **kwargs)
        except NotImplementedError:
            value = NOT_IMPLEMENTED
        out.append(value.tolist() if hasattr(value, "tolist") else value)
    return out


def expected(cases):
    return [reference(*args, **kwargs) for _, args, kwargs, reference in cases]
