"""One helper per family: compute a case through every road (single pair,
one-to-many, normalized, top-k, prepared, prepared batch) on every tier
this processor runs, assert the tiers give identical values (floats bit for
bit) and that the values equal tests/reference.py."""

import reference as ref
from bulk_helpers import is_stub
from conftest import BUILT, probe

# Targets per vector step of each tier's multi-target metric kernels.
TARGETS_PER_STEP = {"_tiera": 8, "_tierb": 4, "_tierc": 2}


def tier_name(module):
    return module.__name__.rpartition(".")[2]


def release_lock_steps(module):
    """Above this query length x target count the multi-target Levenshtein,
    Damerau-Levenshtein and Indel kernels run without the interpreter lock; None
    for the portable tier, which scores target by target and keeps it."""
    per_step = TARGETS_PER_STEP.get(tier_name(module))
    return None if per_step is None else 3000 * per_step


def runnable_tiers():
    return [m for name, m in sorted(BUILT.items()) if probe(m) is None]


def _same_on_every_tier(compute):
    """compute(module) -> value; every runnable tier must give the same value
    (compared through repr, so floats agree bit for bit and -0.0 != 0.0)."""
    results = {tier_name(m): compute(m) for m in runnable_tiers()}
    assert results, "no tier can run on this processor"
    first = next(iter(results.values()))
    for name, value in results.items():
        assert repr(value) == repr(first), (name, value, first)
    return first


def _check_top_k(got, targets, expected, k, largest):
    """The k best values, each with the index and object of a target that has
    it (which of several tied targets is kept is the top-k tests' concern)."""
    assert all(t is targets[i] and v == expected[i] for t, v, i in got)
    assert sorted(v for _, v, _ in got) == sorted(sorted(expected, reverse=largest)[:k])


def _byte_compatible(x):
    if isinstance(x, bytes):
        return len(x) <= 256
    return isinstance(x, str) and len(x) <= 256 and all(ord(c) < 256 for c in x)


def _bulk_roads(m, query, targets, scorer, many, top, k):
    """The `cdist` and `extract` roads of one scorer id: the matrix row of
    the query (bulk comparisons take byte-compatible inputs of at most 256
    bytes only) and the top-k list must be those of the one-to-many road."""
    assert m.extract(query, targets, scorer=scorer, k=k) == top
    if not all(map(_byte_compatible, [query, *targets])) or is_stub(m):
        return
    for cpu_count in (1, 3):
        row = m.cdist([query], targets, scorer=scorer, cpu_count=cpu_count)
        assert row.tolist() == [many], (scorer, cpu_count)


# Scorer ids of each family: (distance id, normalized id).
SCORER_IDS = {
    "levenshtein": (0, 1),
    "damerau_levenshtein": (2, 3),
    "indel": (8, 9),
    "true_damerau_levenshtein": (10, 11),
}

# Edit distances: name -> (reference distance, normalizer).
EDIT_METRICS = {
    "levenshtein": (ref.levenshtein, ref.normalized_by_longer),
    "damerau_levenshtein": (ref.osa, ref.normalized_by_longer),
    "indel": (ref.indel, ref.normalized_indel),
    "true_damerau_levenshtein": (ref.true_damerau, ref.normalized_by_longer),
}


def agree_edit(metric, query, targets, k=3):
    """The distance and normalized roads of one edit metric for query against
    every target, on every tier, against the reference."""
    distance, normalize = EDIT_METRICS[metric]
    targets = list(targets)

    def compute(m):
        single = [getattr(m, f"{metric}_score")(query, t) for t in targets]
        many = getattr(m, f"{metric}_scores")(query, targets).tolist()
        assert many == single
        norm = getattr(m, f"{metric}_normalized_scores")(query, targets).tolist()
        norm_single = [getattr(m, f"{metric}_normalized_score")(query, t) for t in targets]
        assert norm == norm_single
        top = getattr(m, f"{metric}_top_k")(query, targets, k)
        norm_top = getattr(m, f"{metric}_normalized_top_k")(query, targets, k)
        distance_id, normalized_id = SCORER_IDS[metric]
        _bulk_roads(m, query, targets, distance_id, many, top, k)
        _bulk_roads(m, query, targets, normalized_id, norm, norm_top, k)
        return many, norm, top, norm_top

    many, norm, top, norm_top = _same_on_every_tier(compute)
    expected = [distance(query, t) for t in targets]
    assert many == expected
    assert norm == [normalize(d, len(query), len(t)) for d, t in zip(expected, targets)]
    _check_top_k(top, targets, expected, k, largest=False)
    _check_top_k(norm_top, targets, norm, k, largest=True)
    return many


def agree_jaro(query, targets, k=3):
    """Jaro and Jaro-Winkler through every road on every tier.  The byte
    road of the one-to-many functions fuses the Winkler boost (one rounding),
    the per-target road does not; each value must be one of the two."""
    targets = list(targets)

    def compute(m):
        jaro_single = [m.jaro_similarity(query, t) for t in targets]
        jaro_many = m.jaro_similarities(query, targets).tolist()
        winkler_single = [m.jaro_winkler_similarity(query, t) for t in targets]
        winkler_many = m.jaro_winkler_similarities(query, targets).tolist()
        top = m.jaro_top_k(query, targets, k)
        winkler_top = m.jaro_winkler_top_k(query, targets, k=k)
        _bulk_roads(m, query, targets, 6, jaro_many, top, k)
        _bulk_roads(m, query, targets, 7, winkler_many, winkler_top, k)
        return jaro_single, jaro_many, winkler_single, winkler_many, top, winkler_top

    jaro_single, jaro_many, winkler_single, winkler_many, top, winkler_top = (
        _same_on_every_tier(compute)
    )
    expected = [ref.jaro(query, t) for t in targets]
    assert jaro_single == expected and jaro_many == expected
    assert winkler_single == [ref.jaro_winkler(query, t) for t in targets]
    for got, t in zip(winkler_many, targets):
        assert got in (ref.jaro_winkler(query, t), ref.jaro_winkler(query, t, fused=True))
    _check_top_k(top, targets, jaro_many, k, largest=True)
    _check_top_k(winkler_top, targets, winkler_many, k, largest=True)
    return jaro_many


def _is_affine(params):
    gap_open = params.get("gap_open_score")
    if gap_open is None:
        gap_open = params.get("gap_score", -1)
    gap_extend = params.get("gap_extend_score")
    return gap_extend is not None and gap_extend != gap_open


def _many_and_prepared_roads(m, query, target, width, params, score, algorithm):
    """The one-to-many functions (the target among others) and the prepared
    objects of the algorithm must give the pair's score."""
    kw = dict(params, width=width)
    # none with a larger score bound than the pair, so an explicit width fits
    targets = [target, b"", target[:1]]
    if algorithm == "local":
        many = ["smith_waterman_scores", "smith_waterman_farrar_scores"]
        top = m.smith_waterman_top_k(query, targets, k=1, **kw)
        assert top[0][1] >= score
        assert (target, score, 0) in m.smith_waterman_top_k(query, targets, k=3, **kw)
        if _is_affine(params):
            preparers = [("_prepare_smith_waterman_affine_score",
                          "_smith_waterman_affine_score_prepared"),
                         ("_prepare_smith_waterman_affine_farrar_score",
                          "_smith_waterman_affine_farrar_score_prepared")]
        else:
            preparers = [("_prepare_smith_waterman_farrar_score",
                          "_smith_waterman_farrar_score_prepared")]
    else:
        many = ["needleman_wunsch_scores"]
        preparers = [("_prepare_needleman_wunsch_affine_score",
                      "_needleman_wunsch_affine_score_prepared")] if _is_affine(params) else []
    for name in many:
        assert getattr(m, name)(query, targets, **kw).tolist()[0] == score, name
    for prepare, scorer in preparers:
        obj = getattr(m, prepare)(query, target, **kw)
        assert getattr(m, scorer)(obj) == getattr(m, scorer)(obj) == score, scorer
    if hasattr(m, "_prepare_smith_waterman_scores"):  # the prepared batch forms
        for prepare, scorer in _batch_preparers(algorithm, _is_affine(params)):
            obj = getattr(m, prepare)(query, targets, **kw)
            assert getattr(m, scorer)(obj).tolist()[0] == score, (prepare, scorer)


def _batch_preparers(algorithm, affine):
    """(preparer, scorer) of the prepared batch objects that give the
    algorithm's scores; the affine objects of either preparer serve both."""
    if affine:
        scorers = (["_smith_waterman_affine_scores_prepared",
                    "_smith_waterman_affine_farrar_scores_prepared"] if algorithm == "local"
                   else ["_needleman_wunsch_affine_scores_prepared"])
        return [(p, s) for p in ("_prepare_smith_waterman_affine_scores",
                                 "_prepare_smith_waterman_affine_farrar_scores",
                                 "_prepare_needleman_wunsch_affine_scores") for s in scorers]
    if algorithm == "local":
        return [(p, s) for p in ("_prepare_smith_waterman_scores",
                                 "_prepare_smith_waterman_farrar_scores")
                for s in ("_smith_waterman_scores_prepared",
                          "_smith_waterman_farrar_scores_prepared")]
    return [("_prepare_needleman_wunsch_scores", "_needleman_wunsch_scores_prepared")]


def agree_local(query, target, *, width=None, **params):
    """smith_waterman_score and smith_waterman_farrar_score on every tier,
    against the Smith-Waterman/Gotoh reference."""
    reference_params = {
        "match": params.get("match_score", 2),
        "mismatch": params.get("mismatch_score", -1),
        "gap": params.get("gap_score", -1),
        "gap_open": params.get("gap_open_score"),
        "gap_extend": params.get("gap_extend_score"),
    }

    def compute(m):
        score = m.smith_waterman_score(query, target, width=width, **params)
        if not (isinstance(query, bytes) ^ isinstance(target, bytes)):
            assert m.smith_waterman_farrar_score(query, target, width=width, **params) == score
        if isinstance(query, bytes) and isinstance(target, bytes):
            _many_and_prepared_roads(m, query, target, width, params, score, "local")
        return score

    score = _same_on_every_tier(compute)
    assert score == ref.smith_waterman(query, target, **reference_params)
    return score


def agree_global(query, target, *, width=None, **params):
    """needleman_wunsch_score on every tier, against the Needleman-Wunsch/
    Gotoh reference."""
    reference_params = {
        "match": params.get("match_score", 2),
        "mismatch": params.get("mismatch_score", -1),
        "gap": params.get("gap_score", -1),
        "gap_open": params.get("gap_open_score"),
        "gap_extend": params.get("gap_extend_score"),
    }
    def compute(m):
        score = m.needleman_wunsch_score(query, target, width=width, **params)
        if isinstance(query, bytes) and isinstance(target, bytes):
            _many_and_prepared_roads(m, query, target, width, params, score, "global")
        return score

    score = _same_on_every_tier(compute)
    assert score == ref.needleman_wunsch(query, target, **reference_params), (
        len(query), len(target), width, params)
    return score


def agree_many(query, targets, *, width=None, checked=(), **params):
    """Every many-target function and prepared batch object of the
    algorithms, on every tier, against the single-pair functions target by
    target (and the reference for the targets at the indices `checked`):
    one target per lane, narrow lanes and their reruns must not show."""
    rp = {"match": params.get("match_score", 2), "mismatch": params.get("mismatch_score", -1),
          "gap": params.get("gap_score", -1), "gap_open": params.get("gap_open_score"),
          "gap_extend": params.get("gap_extend_score")}
    kw = dict(params, width=width)
    affine = _is_affine(params)

    def compute(m):
        local = [m.smith_waterman_score(query, t, **kw) for t in targets]
        glob = [m.needleman_wunsch_score(query, t, **kw) for t in targets]
        for name in ("smith_waterman_scores", "smith_waterman_farrar_scores"):
            assert getattr(m, name)(query, targets, **kw).tolist() == local, name
        assert m.needleman_wunsch_scores(query, targets, **kw).tolist() == glob
        top = m.smith_waterman_top_k(query, targets, k=len(targets), **kw)
        assert [v for _, v, _ in top] == local
        if hasattr(m, "_prepare_smith_waterman_scores"):
            for algorithm, expected in (("local", local), ("global", glob)):
                for prepare, scorer in _batch_preparers(algorithm, affine):
                    obj = getattr(m, prepare)(query, targets, **kw)
                    got = getattr(m, scorer)(obj).tolist()
                    assert got == expected == getattr(m, scorer)(obj).tolist(), (prepare, scorer)
        return local, glob

    local, glob = _same_on_every_tier(compute)
    for i in checked:
        assert local[i] == ref.smith_waterman(query, targets[i], **rp), i
        assert glob[i] == ref.needleman_wunsch(query, targets[i], **rp), i
    return local, glob


# Lanes per vector of each tier's striped kernels, for 8-, 16-, 32- and
# 64-bit scores.
STRIPED_LANES = {"_tiera": (64, 32, 16, 8), "_tierb": (32, 16, 8, 4), "_tierc": (16, 8, 4, 2),
                 "_tierd": (8, 4, 2, 1)}


def lane_counts(module):
    """The striped lane counts of a tier (those of every tier for one this
    table does not know)."""
    name = tier_name(module)
    if name in STRIPED_LANES:
        return STRIPED_LANES[name]
    return tuple(sorted({n for lanes in STRIPED_LANES.values() for n in lanes}, reverse=True))


# ---------------------------------------------------------------------------
# Paths and CIGARs.  Every road of one algorithm on every runnable tier that
# has the path functions: each output re-scores to the score function's
# value, and the outputs that the tiers' routes share must be identical.

PATH_ROADS = ("path", "path_info", "cigar", "trade", "checkpointed", "prepared")


def resolved_gaps(params):
    """(gap_open, gap_extend) after the functions' defaulting."""
    gap = params.get("gap_score", -1)
    gap_open = params.get("gap_open_score")
    gap_open = gap if gap_open is None else gap_open
    gap_extend = params.get("gap_extend_score")
    return gap_open, gap_open if gap_extend is None else gap_extend


def path_tiers():
    return [m for m in runnable_tiers() if hasattr(m, "smith_waterman_path")]


def _record(r):
    return (r.score, r.query_start, r.query_end, r.target_start, r.target_end, r.operations)


def _rescore_params(params):
    gap_open, gap_extend = resolved_gaps(params)
    return dict(match=params.get("match_score", 2), mismatch=params.get("mismatch_score", -1),
                gap_open=gap_open, gap_extend=gap_extend)


def _check_record(record, query, target, score, local, rp, label):
    got, qs, qe, ts, te, ops = record
    assert got == score, label
    if not local:
        assert (qs, qe, ts, te) == (0, len(query), 0, len(target)), label
    assert ref.rescore(ops, query, target, qs, ts, local=local, **rp) == (score, qe, te), label


def _check_local_cigar(cigar, query, target, score, rp, label, placed=None):
    """A local CIGAR re-scores to the score somewhere: at the spans of a
    record with the same text, else (small pairs; a larger one is covered
    where its text equals another tier's) at some start."""
    ops = ref.cigar_ops(cigar)
    if not ops:
        assert score == 0, label
        return
    if placed is None and len(query) * len(target) > 5000:
        return
    starts = [placed] if placed else [(i, j) for i in range(len(query) + 1)
                                      for j in range(len(target) + 1)]
    for qs, ts in starts:
        try:
            if ref.rescore(ops, query, target, qs, ts, local=True, **rp)[0] == score:
                return
        except AssertionError:
            continue
    raise AssertionError(("local CIGAR does not re-score", label, cigar))


class _Outputs(dict):
    """Road -> output."""

    def run(self, road, fn, *args, **kwargs):
        self[road] = fn(*args, **kwargs)
        return self[road]


def _path_outputs(m, query, target, local, width, params):
    """name -> output of every path and CIGAR road of one tier; each is
    checked against the score function on the way."""
    stem = "smith_waterman" if local else "needleman_wunsch"
    kw = dict(params, width=width)
    out = _Outputs()
    _path_records(out, m, stem, query, target, local, kw, params)
    rp = _rescore_params(params)
    label = (tier_name(m), stem, len(query), len(target), width, params)
    score = out["score"]
    info = out.pop("_info", None)
    cigar = out.run("cigar", getattr(m, f"{stem}_cigar"), query, target, **kw)
    assert getattr(m, f"{stem}_trace_cigar")(query, target, **kw) == cigar, label
    assert getattr(m, f"_{stem}_cigar_digest")(query, target, **kw) == ref.cigar_digest(cigar)
    trade = out.run("trade", getattr(m, f"{stem}_trade_cigar"), query, target, **kw)
    # The checkpointed and the prepared CIGAR always run the affine
    # recurrence, which gives the same optimum for equal gap scores.
    out.run("checkpointed", getattr(m, f"_{stem}_affine_checkpointed_cigar"), query, target,
            **kw)
    if hasattr(m, f"_prepare_{stem}_affine_cigar"):
        out.run("prepared", lambda: getattr(m, f"_{stem}_affine_cigar_prepared")(
            getattr(m, f"_prepare_{stem}_affine_cigar")(query, target, **kw)))
    if not local:
        assert trade == cigar, label
    for road in ("cigar", "trade", "checkpointed", "prepared"):
        if road not in out:
            continue
        text = out[road]
        if local:
            placed = info[1::2][:2] if info is not None and text == info[6] else None
            _check_local_cigar(text, query, target, score, rp, (road, label), placed)
        else:
            assert ref.rescore(ref.cigar_ops(text), query, target, 0, 0, local=False,
                               **rp) == (score, len(query), len(target)), (road, label)
    return out


def _path_records(out, m, stem, query, target, local, kw, params):
    """The score and the two path records into out, each checked."""
    rp = _rescore_params(params)
    label = (tier_name(m), stem, len(query), len(target), kw, params)
    score = out["score"] = getattr(m, f"{stem}_score")(query, target, **kw)
    result = getattr(m, f"{stem}_path")(query, target, **kw)
    out["path"] = _record(result)
    _check_record(out["path"], query, target, score, local, rp, label)
    if isinstance(query, bytes) and isinstance(target, bytes):
        qs, qe, ts, te = out["path"][1:5]
        assert result.aligned_query.replace(b"-", b"") == query[qs:qe], label
        assert result.aligned_target.replace(b"-", b"") == target[ts:te], label
    info = getattr(m, f"{stem}_path_info")(query, target, **kw)
    out["path_info"] = _record(info)
    _check_record(out["path_info"], query, target, score, local, rp, label)
    assert ref.cigar_ops(info.cigar) == info.operations, label
    out["_info"] = out["path_info"] + (info.cigar,)


# Where each tier's affine records come from: the full-matrix kernel
# ("full", which every tier takes for a positive gap score), the striped
# traceback at the tier's lanes, or the score, band and full fallback.
AFFINE_PATH_ROUTES = {"_tiera": ("striped", "band"), "_tierb": ("full", "full"),
                      "_tierc": ("striped", "striped"), "_tierd": ("full", "full")}


def affine_route(m, road, gap_open, gap_extend):
    """"full", "striped" or "band": what traces tier m's affine `road`
    ("path" or "path_info") for these gap scores."""
    path, info = AFFINE_PATH_ROUTES[tier_name(m)]
    route = path if road == "path" else info
    if (gap_open > 0 or gap_extend > 0) and route == "striped":
        return "full"
    return route


def same_as_full_matrix(m, road, gap_open, gap_extend, n, k):
    """Whether tier m's affine record of `road` for an n x k pair is the
    full-matrix kernel's (the band of the path information is tried only
    when both sides are longer than 32)."""
    route = affine_route(m, road, gap_open, gap_extend)
    return route == "full" or (route == "band" and min(n, k) <= 32)


def _route(m, road, positive_gap):
    return affine_route(m, road, 1 if positive_gap else 0, 0)


def agree_paths(query, target, *, local, width=None, **params):
    """Every path and CIGAR road of one algorithm on every tier with path
    functions.  Identical on every tier: linear gaps, every CIGAR text and
    the checkpointed and prepared texts, and affine paths with a positive gap;
    every full-matrix record is the same record (it is the reference's
    traceback too), as is `_tierc`'s striped path-information and path; for
    min(n, m) <= 32 `_tiera`'s path information has no band and equals the
    full-matrix record.  Other affine records only re-score."""
    tiers = path_tiers()
    assert tiers, "no tier with path functions runs on this processor"
    outputs = {tier_name(m): _path_outputs(m, query, target, local, width, params)
               for m in tiers}
    gap_open, gap_extend = resolved_gaps(params)
    linear = gap_open == gap_extend
    positive = gap_open > 0 or gap_extend > 0
    # group key -> [(tier, road, value)]
    groups = {}
    for m in tiers:
        name = tier_name(m)
        for road, value in outputs[name].items():
            if linear or road not in ("path", "path_info"):
                key = road
            else:
                route = _route(m, road, positive)
                if route == "full":
                    key = "full"
                elif route == "band" and min(len(query), len(target)) <= 32:
                    key = "full"
                elif route == "striped" and name == "_tierc":
                    key = "_tierc striped"
                else:
                    key = (name, road)
            groups.setdefault(key, []).append((name, road, value))
    for key, members in groups.items():
        first = members[0][2]
        for name, road, value in members:
            assert value == first, (key, name, road, value, members[0][:2], first)
    rp = _rescore_params(params)
    small = len(query) * len(target) <= 20000
    if small and not linear and "full" in groups:
        want = ref.traceback(query, target, rp["match"], rp["mismatch"],
                             gap_open=gap_open, gap_extend=gap_extend, local=local,
                             affine=True)
        assert groups["full"][0][2] == want
    if small and linear:
        want = ref.traceback(query, target, rp["match"], rp["mismatch"], gap_open,
                             local=local)
        assert groups["path"][0][2] == groups["path_info"][0][2] == want
    return outputs


def agree_affine_cigar(query, target, *, local, scores=(2, -1, -3, -1), full=False):
    """The affine CIGAR of one pair (scores: match, mismatch, gap open, gap
    extend) on every tier with path functions: the CIGAR function, the
    prepared tracer and the path information of the band route give the text
    of the diagonal band, else of the full matrix
    (`_test_affine_cigar_band_or_full`), identical on every tier, and it
    re-scores to the score.  full: the text must also be the full matrix's
    (tests/reference.py's traceback; keep such pairs small)."""
    stem = "smith_waterman" if local else "needleman_wunsch"
    match, mismatch, gap_open, gap_extend = scores
    kw = dict(match_score=match, mismatch_score=mismatch, gap_open_score=gap_open,
              gap_extend_score=gap_extend)
    label = (stem, len(query), len(target), scores)

    def compute(m):
        text = getattr(m, f"{stem}_cigar")(query, target, **kw)
        assert text == m._test_affine_cigar_band_or_full(query, target, *scores, local, 0), label
        prepared = getattr(m, f"_prepare_{stem}_affine_cigar")(query, target, **kw)
        assert getattr(m, f"_{stem}_affine_cigar_prepared")(prepared) == text, label
        placed = None
        if affine_route(m, "path_info", gap_open, gap_extend) == "band":
            info = getattr(m, f"{stem}_path_info")(query, target, **kw)
            assert info.cigar == text, label
            placed = (info.query_start, info.target_start)
        return text, getattr(m, f"{stem}_score")(query, target, **kw), placed

    tiers = path_tiers()
    assert tiers, "no tier with path functions runs on this processor"
    results = {tier_name(m): compute(m) for m in tiers}
    (text, score, _), placed = next(iter(results.values())), None
    for name, (t, s, p) in results.items():
        assert (t, s) == (text, score), (name, label)
        placed = placed or p
    rp = dict(match=match, mismatch=mismatch, gap_open=gap_open, gap_extend=gap_extend)
    if local:
        _check_local_cigar(text, query, target, score, rp, label, placed)
    else:
        assert ref.rescore(ref.cigar_ops(text), query, target, 0, 0, local=False,
                           **rp) == (score, len(query), len(target)), label
    if full:
        want = ref.traceback(query, target, match, mismatch, gap_open=gap_open,
                             gap_extend=gap_extend, local=local, affine=True)
        assert (score, ref.cigar_ops(text)) == (want[0], want[5]), label
        if local and placed is not None:
            assert placed == (want[1], want[3]), label
    return text


# ---------------------------------------------------------------------------
# Parameter edges.  The lane types' limits hide in the values the kernels
# form from the parameters (a gap score, twice it, open plus extend, a bias)
# as much as in the scores, so each parameter is taken to the edges of every
# lane type, alone and with pairs whose best score lands just below, on and
# just above each lane limit, through every score and path road.

def _both_signs(*values):
    return [s * v for v in values for s in (1, -1)]


EDGE_VALUES = sorted({0, *_both_signs(1, 126, 127, 128, 129, 254, 255, 256, 257, 16383, 16384,
                                      16385, 32767, 32768, 32769, 65535, 65536, 65537, 2**31,
                                      2**40)})

# (parameter taken to each edge, the others' values).  Besides the usual
# scores, the gap scores go to their edges with substitution scores whose
# pairs leave the byte lanes on the biased road (a large match, a large
# positive mismatch) and then the 16-bit lanes.
EDGE_PARAMETERS = [
    ("match_score", dict(mismatch_score=-1, gap_score=-1)),
    ("mismatch_score", dict(match_score=2, gap_score=-1)),
    *((gap, dict(base, **others)) for gap, others in (
        ("gap_score", {}), ("gap_open_score", dict(gap_extend_score=-1)),
        ("gap_extend_score", dict(gap_open_score=-3)))
      for base in (dict(match_score=2, mismatch_score=-1), dict(match_score=126, mismatch_score=-1),
                   dict(match_score=2, mismatch_score=127))),
]

LANE_LIMITS = (127, 255, 2**15 - 1, 2**16 - 1, 2**31 - 1)

# Gap scores for the pairs on the lane limits: linear gaps on both sides of
# each lane type's edges, equal scores given as affine, and affine pairs
# whose sums leave a lane type while each score fits it.
LIMIT_GAPS = (
    dict(gap_score=-1), dict(gap_score=-128), dict(gap_score=-256), dict(gap_score=-16385),
    dict(gap_score=-32769), dict(gap_score=-65537), dict(gap_score=-2**31),
    dict(gap_score=-2**40), dict(gap_open_score=-20000, gap_extend_score=-20000),
    dict(gap_open_score=-2**40, gap_extend_score=-256),
    dict(gap_open_score=-16384, gap_extend_score=-16384),
    dict(gap_open_score=-129, gap_extend_score=-128),
)


def limit_pair(limit, offset, split=0.5):
    """(query, target, match, mismatch) whose diagonal scores limit + offset
    (offset -1, 0 or 1): k matches of M with M k = limit + 1 around one
    mismatch of offset - 1, which is the best local alignment (and the
    global one) unless a gap score of 0 or more makes another."""
    k = 128 if limit > 127 else 64
    match = (limit + 1) // k
    left = int(k * split)
    query = b"A" * left + b"C" + b"A" * (k - left)
    target = b"A" * left + b"G" + b"A" * (k - left)
    return query, target, match, offset - 1


def agree_score_roads(query, target, **params):
    """agree_local and agree_global, then every path road on every tier with
    path functions (each re-scores to the score functions' values)."""
    score = agree_local(query, target, **params)
    agree_global(query, target, **params)
    for m in path_tiers():
        for local in (True, False):
            _path_outputs(m, query, target, local, None, params)
    return score


# --- Local linear alignments on the end-cell road -------------------------


def agree_local_linear_box(query, target, *, scores=(2, -1, -1), width=None, full=False):
    """The local linear alignment (scores: match, mismatch, gap <= 0) of one
    pair on every tier with path functions: the CIGAR function, the digest,
    the path information, the path and the end-cell road taken at any size
    (wherever it has a route) give the full matrix's score, spans and text
    (`_test_smith_waterman_linear_roads` gives all three), identical on
    every tier, re-scoring to the score; full: also
    tests/reference.py's traceback (keep such pairs small).  The trade CIGAR
    gives the window method's text (`_test_smith_waterman_trade_cigar_roads`:
    by whole passes, and on the end-cell road where that one serves).
    Returns the first tier's route and the alignment (score, query start,
    query end, target start, target end, CIGAR)."""
    match, mismatch, gap = scores
    kw = dict(match_score=match, mismatch_score=mismatch, gap_score=gap, width=width)
    label = (len(query), len(target), scores, width)

    def compute(m):
        want, box, route = m._test_smith_waterman_linear_roads(query, target, *scores,
                                                              width or 0)
        cigar = m.smith_waterman_cigar(query, target, **kw)
        assert cigar == want[5], (tier_name(m), label)
        assert m._smith_waterman_cigar_digest(query, target, **kw) == ref.cigar_digest(cigar)
        info = m.smith_waterman_path_info(query, target, **kw)
        assert (info.score, info.query_start, info.query_end, info.target_start,
                info.target_end, info.cigar) == want, (tier_name(m), label)
        path = m.smith_waterman_path(query, target, **kw)
        assert (path.score, path.query_start, path.query_end, path.target_start,
                path.target_end, path.operations) == want[:5] + (info.operations,), label
        assert want[0] == m.smith_waterman_score(query, target, **kw), label
        assert box == (want if route is not None else None), (tier_name(m), label, route)
        # The trade CIGAR: the window method's text on the end-cell road too.
        window, trade_box = m._test_smith_waterman_trade_cigar_roads(query, target, *scores,
                                                                     width or 0)
        trade = m.smith_waterman_trade_cigar(query, target, **kw)
        assert trade == (cigar if window is None else window), (tier_name(m), label)
        assert trade_box in (None, window), (tier_name(m), label)
        return want + (trade, trade_box is not None), route

    tiers = path_tiers()
    assert tiers, "no tier with path functions runs on this processor"
    results = {tier_name(m): compute(m) for m in tiers}
    first, route = next(iter(results.values()))
    for name, (want, _) in results.items():
        assert want[:7] == first[:7], (name, label)
    score, qs, _, ts, _, cigar, trade, _ = first
    rp = dict(match=match, mismatch=mismatch, gap_open=gap, gap_extend=gap)
    _check_local_cigar(cigar, query, target, score, rp, label, (qs, ts) if cigar else None)
    if full:
        expect = ref.traceback(query, target, match, mismatch, gap, local=True)
        assert (score, ref.cigar_ops(cigar)) == (expect[0], expect[5]), label
        if cigar:
            assert (qs, ts) == (expect[1], expect[3]), label
    _check_local_cigar(trade, query, target, score, rp, label)
    return route, first[:6]
