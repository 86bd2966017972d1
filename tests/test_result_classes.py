"""AlignmentResult and AlignmentPath as Python sees them: read-only
properties in field order, __repr__, and the references the result holds."""

import gc
import weakref

import pytest

from conftest import require_hooks

U64_MAX = 2**64 - 1

RESULT_FIELDS = [
    ("score", int), ("query_start", int), ("query_end", int), ("target_start", int),
    ("target_end", int), ("aligned_query", object), ("aligned_target", object),
    ("operations", str),
]
PATH_FIELDS = [
    ("score", int), ("query_start", int), ("query_end", int), ("target_start", int),
    ("target_end", int), ("operations", str), ("cigar", str), ("matches", int),
    ("mismatches", int), ("insertions", int), ("deletions", int), ("aligned_length", int),
]


class Held:
    """A weak-referenceable stand-in for an aligned sequence."""


@pytest.fixture
def hooks(tier):
    require_hooks(tier)
    return tier


def make_result(m, score=7, spans=(0, 4, 1, 5), query="ACGT", target="ACGT", operations="===="):
    return m._test_make_alignment_result(score, *spans, query, target, operations)


def make_path(m, score=7, spans=(0, 4, 1, 5), operations="====", cigar="4=", counts=(4, 0, 0, 0, 4)):
    return m._test_make_alignment_path(score, *spans, operations, cigar, *counts)


@pytest.mark.parametrize("cls, fields", [("AlignmentResult", RESULT_FIELDS), ("AlignmentPath", PATH_FIELDS)])
def test_properties_in_field_order_and_typed(tier, cls, fields):
    cls = getattr(tier, cls)
    members = [n for n in vars(cls) if not n.startswith("__")]
    assert members == [name for name, _ in fields]
    shown = {int: "int", str: "str", object: "object"}
    for name, type_ in fields:
        assert vars(cls)[name].fget.__doc__ == f"(self) -> {shown[type_]}"
    assert cls.__repr__.__doc__ == "__repr__(self) -> str"
    assert cls.__doc__ is None


@pytest.mark.parametrize("cls", ["AlignmentResult", "AlignmentPath"])
def test_classes_cannot_be_created_from_python(tier, cls):
    with pytest.raises(TypeError):
        getattr(tier, cls)()


def test_values_read_back(hooks):
    r = make_result(hooks, -(2**63), (U64_MAX, 2**63, 0, 1), b"AC", ["A", "C"], "=X")
    assert [r.score, r.query_start, r.query_end, r.target_start, r.target_end] == [
        -(2**63), U64_MAX, 2**63, 0, 1]
    assert (r.aligned_query, r.aligned_target, r.operations) == (b"AC", ["A", "C"], "=X")
    p = make_path(hooks, 2**63 - 1, (1, 2, 3, 4), "=XID", "1=1X1I1D", (U64_MAX, 2, 3, 0, 2**63))
    assert [getattr(p, name) for name, _ in PATH_FIELDS] == [
        2**63 - 1, 1, 2, 3, 4, "=XID", "1=1X1I1D", U64_MAX, 2, 3, 0, 2**63]
    assert all(type(getattr(p, name)) is t for name, t in PATH_FIELDS if t is not object)


@pytest.mark.parametrize(
    "score, spans, text, expected",
    [
        (7, (0, 4, 1, 5), "4=", "(score=7, query=[0, 4), target=[1, 5), {}='4=')"),
        (-3, (2, 2, 9, 9), "", "(score=-3, query=[2, 2), target=[9, 9), {}='')"),
        (-(2**63), (U64_MAX, U64_MAX, 2**63, 0), "1D",
         f"(score={-(2**63)}, query=[{U64_MAX}, {U64_MAX}), target=[{2**63}, 0), {{}}='1D')"),
        (0, (0, 0, 0, 0), "'\\", "(score=0, query=[0, 0), target=[0, 0), {}=''\\')"),
    ],
)
def test_repr(hooks, score, spans, text, expected):
    path = make_path(hooks, score, spans, operations="ignored", cigar=text)
    assert repr(path) == "AlignmentPath" + expected.format("cigar")
    result = make_result(hooks, score, spans, operations=text)
    assert repr(result) == "AlignmentResult" + expected.format("operations")


@pytest.mark.parametrize("fields, make", [(RESULT_FIELDS, make_result), (PATH_FIELDS, make_path)])
def test_properties_refuse_assignment(hooks, fields, make):
    record = make(hooks)
    for name, _ in fields:
        with pytest.raises(AttributeError):
            setattr(record, name, getattr(record, name))
    with pytest.raises(AttributeError):
        record.extra = 1  # no dynamic attributes


def test_result_holds_its_sequences(hooks):
    query, target = Held(), Held()
    wq, wt = weakref.ref(query), weakref.ref(target)
    r = make_result(hooks, query=query, target=target)
    del query, target
    gc.collect()
    assert r.aligned_query is r.aligned_query is wq()
    assert r.aligned_target is wt() is not None
    copy = hooks._test_copy_alignment_result(r)
    assert copy is not r and copy.aligned_query is wq()
    del r
    gc.collect()
    assert copy.aligned_query is wq() and copy.aligned_target is wt()
    del copy
    gc.collect()
    assert wq() is None and wt() is None


def test_result_in_a_reference_cycle_is_collected(tier):
    # An element that refers back to its result (or a module's globals
    # holding both): the collector sees the result's references and frees
    # the whole cycle.
    for gaps in ({}, {"gap_open_score": -3, "gap_extend_score": -1}):
        query, target = Held(), Held()
        r = tier.needleman_wunsch_path([query, target], [target], **gaps)
        assert gc.is_tracked(r)
        assert set(map(id, gc.get_referents(r))) >= {id(r.aligned_query), id(r.aligned_target)}
        query.result = r
        alive = weakref.ref(query)
        del query, target, r
        gc.collect()
        assert alive() is None


def test_result_copy_move_and_destroy_count_references(hooks):
    # Built holding the object twice, copied, moved from, the moved-from
    # record destroyed, move-assigned, copy-assigned, then all destroyed.
    assert hooks._test_alignment_result_refcounts(Held()) == [2, 4, 4, 4, 4, 4, 2, 0]
