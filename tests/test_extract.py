"""`extract`: the best k targets of one query under a scorer id must be the
list of the scorer's own top-k function, holding the very target objects."""

import random

import pytest

from bulk_helpers import INTEGER_IDS, ONE_TO_MANY, TOP_K
from kinds import input_kinds

KS = [0, 1, 3]


def check_extract_road(tier, query, targets, scorer, ks=KS):
    """The `extract` road of the agreement helper: for every k, the list of
    the metric's `_top_k` function, with the same objects."""
    top_k = getattr(tier, TOP_K[scorer])
    n = len(targets)
    for k in list(ks) + [n, n + 5]:
        got = tier.extract(query, targets, scorer=scorer, k=k)
        assert got == top_k(query, targets, k=k), (scorer, k)
        assert all(t is targets[i] for t, _, i in got)
        assert all(type(s) is (int if scorer in INTEGER_IDS else float) for _, s, _ in got)
    # The scores are the one-to-many function's.
    scores = getattr(tier, ONE_TO_MANY[scorer])(query, targets).tolist()
    assert [s for _, s, _ in tier.extract(query, targets, scorer=scorer, k=n)] == scores


@pytest.mark.parametrize("scorer", sorted(ONE_TO_MANY))
def test_extract_equals_the_metric_top_k(tier, scorer):
    rng = random.Random(scorer)
    for trial in range(6):
        n = rng.choice([0, 1, 5, 40, 70]) if scorer not in (4, 5) else 6
        kinds_query = input_kinds(rng, n)
        tables = {name: [] for name in kinds_query}
        for _ in range(9):
            m = n if scorer in (4, 5) else rng.choice([0, 1, n, n + 1, 65, 300])
            for name, value in input_kinds(rng, m).items():
                tables[name].append(value)
        for name, query in kinds_query.items():
            check_extract_road(tier, query, tables[name], scorer)
            check_extract_road(tier, query, tuple(tables[name]), scorer, ks=[2])


def test_iterator_targets_give_what_their_list_gives(tier):
    targets = [b"abd", b"xyz", b"abc", b"ab"]
    for scorer in sorted(ONE_TO_MANY):
        if scorer in (4, 5):
            continue
        expected = tier.extract(b"abc", targets, scorer=scorer, k=2)
        assert tier.extract(b"abc", iter(targets), scorer=scorer, k=2) == expected
        assert tier.extract(b"abc", (t for t in targets), scorer=scorer, k=9) == (
            tier.extract(b"abc", targets, scorer=scorer, k=9))


def test_heap_order_and_listed_values(tier):
    # Distances 3, 1, 2 with k = 2: the worse kept entry first.
    targets = [b"xyz", b"abd", b"ad"]
    assert [i for _, _, i in tier.extract(b"abc", targets, scorer=0, k=2)] == [2, 1]
    got = tier.extract(b"abc", targets, scorer=1, k=2)
    assert [i for _, _, i in got] == [2, 1] and got[0][1] < got[1][1]
    assert tier.extract(b"MARTHA", [b"MARHTA"], scorer=7) == [
        (b"MARHTA", tier.jaro_winkler_similarities(b"MARTHA", [b"MARHTA"])[0], 0)]


def test_argument_errors(tier):
    for bad in (-1, 12, 2**31 - 1, -(2**31)):
        with pytest.raises(ValueError, match="^unknown Scorer value$"):
            tier.extract(b"a", [b"b"], scorer=bad)
    # The targets conversion comes first.
    with pytest.raises(TypeError, match="^targets must be a sequence of target sequences$"):
        tier.extract(b"a", 5, scorer=99)
    for bad in (tier.levenshtein_scores, 1.0, None, 2**31):
        with pytest.raises(TypeError, match="incompatible function arguments"):
            tier.extract(b"a", [b"b"], scorer=bad)
    with pytest.raises(TypeError, match="incompatible function arguments"):
        tier.extract(b"a", [b"b"], scorer=0, k=-1)
    with pytest.raises(ValueError, match="Hamming requires equal-length inputs"):
        tier.extract(b"ab", [b"ab", b"a"], scorer=4)
    assert tier.extract(b"a", [], scorer=12 - 1) == []


def test_user_eq_clearing_the_list(tier):
    targets = []

    class Clearing:
        def __hash__(self):
            return 1

        def __eq__(self, other):
            targets.clear()
            return True

    targets.extend([[Clearing(), 1], [Clearing(), 2], [3]])
    snapshot = list(targets)
    for scorer in sorted(ONE_TO_MANY):
        if scorer in (4, 5):
            continue
        got = tier.extract([Clearing(), 2], targets, scorer=scorer, k=2)
        assert len(got) == 2 and all(t is snapshot[i] for t, _, i in got)
        targets[:] = snapshot
