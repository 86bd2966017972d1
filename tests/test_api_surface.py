"""Names, order, argument lists and signature texts of the module's functions
and classes, checked for every name a tier has: a function is covered as
soon as it is registered."""

import pytest

import api_table as api
from api_table import KW, REQUIRED
from conftest import require_hooks

HOOK_PREFIX = "_test_"


def public_names(module):
    return [n for n in vars(module) if not n.startswith(("__", HOOK_PREFIX))]


def known_functions(module):
    return [n for n in api.SIGNATURES if n in vars(module)]


def test_every_name_is_known_and_in_registration_order(tier):
    names = public_names(tier)
    order = [name for name, _, _ in api.SURFACE]
    assert [n for n in names if n not in order] == []
    assert names == [n for n in order if n in names]


def test_classes_and_functions_are_what_the_table_says(tier):
    for name in public_names(tier):
        obj = vars(tier)[name]
        assert isinstance(obj, type) == (name in api.CLASSES), name


def test_signature_texts(tier):
    # No function has a doc string: __doc__ is the rendered signature alone.
    wrong = {
        name: vars(tier)[name].__doc__
        for name in known_functions(tier)
        if vars(tier)[name].__doc__ != api.render(tier, name)
    }
    assert wrong == {}


def _incompatible(name):
    return pytest.raises(TypeError, match=rf"^{name}\(\): incompatible function arguments")


def _good(type_):
    return {"int64": 1, "uint64": 1, "int32": 1, "double": 0.5, "bool": False}.get(type_, object())


BAD = {
    "object": [],
    "int64": [1.5, None, "x", 2**63, -(2**63) - 1],
    "uint64": [-1, 2**64, 1.5, None],
    "int32": [2**31, -(2**31) - 1, 1.5, None],
    "double": ["x", None, "0.5"],
    "bool": [1, 0, None, "x"],
}


def test_missing_arguments_and_extra_positionals_are_refused(tier):
    for name in known_functions(tier):
        fn = vars(tier)[name]
        with _incompatible(name):
            fn()
        # One positional too many: a keyword-only argument given by position.
        with _incompatible(name):
            fn(*[object()] * (api.positional_count(name) + 1))
        with _incompatible(name):
            fn(*[object()] * api.positional_count(name), no_such_argument=1)


def test_object_arguments_take_none(tier):
    require_hooks(tier)
    assert vars(tier)["_test_args_cdist"](None, None, scorer=None)[:3] == (None, None, None)
    assert vars(tier)["_test_args__register_scorer"](None, 3) == (None, 3)


def test_unconvertible_arguments_are_refused(tier):
    for name in known_functions(tier):
        fn = vars(tier)[name]
        args = [a for a in api.arguments(name) if a != KW]
        for arg_name, type_, _ in args:
            required = {n: _good(t) for n, t, d in args if d is REQUIRED and n != arg_name}
            for bad in BAD.get(type_, [None, object()]):
                with _incompatible(name):
                    fn(**required, **{arg_name: bad})


def test_levenshtein_third_positional_is_the_cutoff(tier):
    assert tier.levenshtein_score("saturday", "sunday") == 3
    assert tier.levenshtein_score("saturday", "sunday", 1) == 2
    assert tier.levenshtein_normalized_score("saturday", "sunday", 1) == 1 - 2 / 8


@pytest.mark.parametrize("name", sorted(api.ECHOES))
def test_argument_lists_pass_converted_values_and_defaults(tier, name):
    require_hooks(tier)
    fn = vars(tier)[name]
    args = [a for a in api.arguments(name) if a != KW]
    if args[0][1] == "AlignmentResult":
        record = tier._test_make_alignment_result(-4, 0, 0, 0, 0, "", "", "")
        assert fn(record) == fn(prepared=record) == (-4,)
        return
    required = [(n, _good(t)) for n, t, d in args if d is REQUIRED]
    got = fn(**dict(required))
    expected = tuple(dict(required).get(n, d) for n, _, d in args)
    assert got == expected
    assert [type(v) for v in got] == [type(v) for v in expected]
    # Positional where allowed, the rest by keyword: the same values.
    npos = api.positional_count(name)
    values = [dict(required).get(n, d) for n, _, d in args]
    keywords = {n: v for (n, _, _), v in zip(args[npos:], values[npos:])}
    assert fn(*values[:npos], **keywords) == expected


@pytest.mark.parametrize(
    "value, expected",
    [(True, 1), ("7", 7), (2**63 - 1, 2**63 - 1), (-(2**63), -(2**63))],
)
def test_integer_arguments_take_implicit_conversions(tier, value, expected):
    require_hooks(tier)
    assert vars(tier)["_test_args_A"](1, 2, match_score=value)[2] == expected


def test_defaults_are_created_once(tier):
    require_hooks(tier)
    fn = vars(tier)["_test_args_cdist_top_k"]
    assert fn(1, 2, scorer=0, k=1)[-1] is fn(1, 2, scorer=0, k=1)[-1]
