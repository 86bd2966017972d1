"""What Python sees of the module itself."""

import pytest

import quorvan
from conftest import BUILT

DOCS = {
    "_tiera": "x86 AVX-512F/BW/VL alignment backend.",
    "_tierb": "x86 AVX10.1 256-bit alignment backend.",
    "_tierc": "x86 SSE4.1 alignment backend.",
    "_tierd": "64-bit TIERD Farrar alignment backend.",
}


@pytest.mark.parametrize("name", sorted(BUILT))
def test_module_doc_string(name):
    assert BUILT[name].__doc__ == DOCS[name]


def test_package_reexports_the_chosen_tier():
    backend = getattr(quorvan, quorvan.backend_name)
    assert quorvan.levenshtein_score is backend.levenshtein_score
    assert "levenshtein_score" in quorvan.__all__


def test_scorer_ids():
    assert [s.value for s in quorvan.Scorer] == list(range(12))
    assert quorvan.Scorer.LEVENSHTEIN == 0
    assert quorvan.Scorer.TRUE_DAMERAU_LEVENSHTEIN_NORMALIZED == 11
    assert quorvan.Scorer.JARO_WINKLER == 7 and quorvan.Scorer.INDEL == 8


BATCH_PREPARED = (
    "_PreparedScoreBatch", "_PreparedAffineScoreBatch",
    "_prepare_smith_waterman_scores", "_smith_waterman_scores_prepared",
    "_prepare_smith_waterman_farrar_scores", "_smith_waterman_farrar_scores_prepared",
    "_prepare_needleman_wunsch_scores", "_needleman_wunsch_scores_prepared",
    "_prepare_smith_waterman_affine_scores", "_smith_waterman_affine_scores_prepared",
    "_prepare_smith_waterman_affine_farrar_scores",
    "_smith_waterman_affine_farrar_scores_prepared",
    "_prepare_needleman_wunsch_affine_scores", "_needleman_wunsch_affine_scores_prepared",
)


@pytest.mark.parametrize("name", sorted(set(BUILT) - {"_tiera"}))
def test_only_tiera_has_the_batch_prepared_objects(name):
    assert not [n for n in BATCH_PREPARED if hasattr(BUILT[name], n)]
