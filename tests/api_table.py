"""The module's whole Python surface, in registration order: every class and
every module-level function with its argument list and result type.

The surface tests check each name a tier actually has against this table, so
a function is covered as soon as it is registered."""

REQUIRED = object()
KW = "*"  # everything after it is keyword-only

INT64_ARRAY = "numpy.ndarray[dtype=int64, shape=(*)]"
FLOAT64_ARRAY = "numpy.ndarray[dtype=float64, shape=(*)]"


# Argument types as the native function receives them, and as the signature
# text shows them.
SHOWN = {"object": "object", "int64": "int", "uint64": "int", "int32": "int",
         "double": "float", "bool": "bool"}


def arg(name, type_, default=REQUIRED):
    """An argument: a type of SHOWN or a class name of this module."""
    return (name, type_, default)


ALIGNMENT_PARAMETERS = (
    arg("match_score", "int64", 2),
    arg("mismatch_score", "int64", -1),
    arg("gap_score", "int64", -1),
    arg("gap_open_score", "object", None),
    arg("gap_extend_score", "object", None),
    arg("width", "object", None),
)
PREFIX_PARAMETERS = (
    arg("prefix_weight", "double", 0.1),
    arg("prefix_threshold", "double", 0.7),
    arg("prefix_cap", "uint64", 4),
)
QUERY = arg("query", "object")
TARGET = arg("target", "object")
TARGETS = arg("targets", "object")
CUTOFF = arg("score_cutoff", "object", None)
K = arg("k", "uint64", 5)

BLOCKS = {
    "A": (QUERY, TARGET, KW) + ALIGNMENT_PARAMETERS,
    "A*": (QUERY, TARGETS, KW) + ALIGNMENT_PARAMETERS,
    "M": (QUERY, TARGET),
    "M*": (QUERY, TARGETS),
    "C": (QUERY, TARGET, CUTOFF),
    "C*": (QUERY, TARGETS, CUTOFF),
    "J": (QUERY, TARGET, KW) + PREFIX_PARAMETERS,
    "J*": (QUERY, TARGETS, KW) + PREFIX_PARAMETERS,
    "K": (QUERY, TARGETS, K),
}


def prepared(cls):
    """Block P: the prepared object of one class."""
    return (arg("prepared", cls),)


def cdist_args(*after_scorer, after_cpu_count=()):
    return (
        (arg("queries", "object"), TARGETS, KW, arg("scorer", "object"))
        + after_scorer
        + (arg("tqdm", "object", None), arg("cpu_count", "uint64", 1))
        + after_cpu_count
        + PREFIX_PARAMETERS
    )


CLASS = "class"

S = "smith_waterman"
N = "needleman_wunsch"
AFFINE_CIGAR = "_PreparedAffineCigar"
FARRAR = "_PreparedSmithWatermanFarrarScore"
AFFINE = "_PreparedAffineScore"
BATCH = "_PreparedScoreBatch"
AFFINE_BATCH = "_PreparedAffineScoreBatch"


def _path_family(a):
    """The path and CIGAR functions shared by both algorithms."""
    return [
        (f"{a}_path", "A", "AlignmentResult"),
        (f"{a}_path_info", "A", "AlignmentPath"),
        (f"{a}_cigar", "A", "str"),
        (f"_{a}_cigar_digest", "A", "int"),
        (f"_{a}_affine_checkpointed_cigar", "A", "str"),
        (f"_prepare_{a}_affine_cigar", "A", AFFINE_CIGAR),
        (f"_{a}_affine_cigar_prepared", prepared(AFFINE_CIGAR), "str"),
        (f"{a}_trace_cigar", "A", "str"),
        (f"{a}_trade_cigar", "A", "str"),
    ]


def _metric_family(m):
    one, many = ("C", "C*") if m == "levenshtein" else ("M", "M*")
    return [
        (f"{m}_score", one, "int"),
        (f"{m}_normalized_score", one, "float"),
        (f"{m}_scores", many, INT64_ARRAY),
        (f"{m}_normalized_scores", many, FLOAT64_ARRAY),
    ]


METRICS = ["levenshtein", "damerau_levenshtein", "hamming", "indel", "true_damerau_levenshtein"]

SURFACE = (
    [
        ("AlignmentResult", CLASS, None),
        ("AlignmentPath", CLASS, None),
        (AFFINE_CIGAR, CLASS, None),
        (f"{S}_score", "A", "int"),
        (f"{S}_scores", "A*", INT64_ARRAY),
    ]
    + _path_family(S)
    + [
        (f"{S}_farrar_score", "A", "int"),
        (f"{S}_farrar_scores", "A*", INT64_ARRAY),
        (FARRAR, CLASS, None),
        (f"_prepare_{S}_farrar_score", "A", FARRAR),
        (f"_{S}_farrar_score_prepared", prepared(FARRAR), "int"),
        (AFFINE, CLASS, None),
        (f"_prepare_{S}_affine_score", "A", AFFINE),
        (f"_{S}_affine_score_prepared", prepared(AFFINE), "int"),
        (f"_prepare_{S}_affine_farrar_score", "A", AFFINE),
        (f"_{S}_affine_farrar_score_prepared", prepared(AFFINE), "int"),
        (f"_prepare_{N}_affine_score", "A", AFFINE),
        (f"_{N}_affine_score_prepared", prepared(AFFINE), "int"),
        (BATCH, CLASS, None),
        (f"_prepare_{S}_scores", "A*", BATCH),
        (f"_{S}_scores_prepared", prepared(BATCH), INT64_ARRAY),
        (f"_prepare_{S}_farrar_scores", "A*", BATCH),
        (f"_{S}_farrar_scores_prepared", prepared(BATCH), INT64_ARRAY),
        (f"_prepare_{N}_scores", "A*", BATCH),
        (f"_{N}_scores_prepared", prepared(BATCH), INT64_ARRAY),
        (AFFINE_BATCH, CLASS, None),
        (f"_prepare_{S}_affine_scores", "A*", AFFINE_BATCH),
        (f"_{S}_affine_scores_prepared", prepared(AFFINE_BATCH), INT64_ARRAY),
        (f"_prepare_{S}_affine_farrar_scores", "A*", AFFINE_BATCH),
        (f"_{S}_affine_farrar_scores_prepared", prepared(AFFINE_BATCH), INT64_ARRAY),
        (f"_prepare_{N}_affine_scores", "A*", AFFINE_BATCH),
        (f"_{N}_affine_scores_prepared", prepared(AFFINE_BATCH), INT64_ARRAY),
        (f"{N}_score", "A", "int"),
        (f"{N}_scores", "A*", INT64_ARRAY),
    ]
    + _path_family(N)
    + [row for m in METRICS for row in _metric_family(m)]
    + [
        ("jaro_similarity", "M", "float"),
        ("jaro_winkler_similarity", "J", "float"),
        ("jaro_similarities", "M*", FLOAT64_ARRAY),
        ("jaro_winkler_similarities", "J*", FLOAT64_ARRAY),
    ]
    + [(f"{m}{n}_top_k", "K", "list") for m in METRICS for n in ("", "_normalized")]
    + [
        ("jaro_top_k", "K", "list"),
        ("jaro_winkler_top_k", (QUERY, TARGETS, KW, K) + PREFIX_PARAMETERS, "list"),
        (f"{S}_top_k", (QUERY, TARGETS, KW, K) + ALIGNMENT_PARAMETERS, "list"),
        ("extract", (QUERY, TARGETS, KW, arg("scorer", "int32"), K), "list"),
        ("_register_scorer", (arg("fn", "object"), arg("scorer_id", "int32")), "None"),
        ("cdist", cdist_args(), "object"),
        ("_ThresholdIterator", CLASS, None),
        ("cdist_above_threshold", cdist_args(arg("threshold", "double")), "object"),
        (
            "cdist_top_k",
            cdist_args(arg("k", "uint64"), after_cpu_count=(arg("reject_duplicates", "bool", False),)),
            "object",
        ),
    ]
)

CLASSES = [name for name, kind, _ in SURFACE if kind == CLASS]
FUNCTIONS = {name: (args, result) for name, args, result in SURFACE if args != CLASS}

# Scorer ids of the built-in scoring functions, in the order they are entered.
BUILTIN_SCORERS = [
    ("levenshtein_scores", 0),
    ("levenshtein_normalized_scores", 1),
    ("damerau_levenshtein_scores", 2),
    ("damerau_levenshtein_normalized_scores", 3),
    ("hamming_scores", 4),
    ("hamming_normalized_scores", 5),
    ("indel_scores", 8),
    ("indel_normalized_scores", 9),
    ("true_damerau_levenshtein_scores", 10),
    ("true_damerau_levenshtein_normalized_scores", 11),
    ("jaro_similarities", 6),
    ("jaro_winkler_similarities", 7),
]


def arguments(name):
    args, _ = SIGNATURES[name]
    return BLOCKS[args] if isinstance(args, str) else args


def positional_count(name):
    args = arguments(name)
    return args.index(KW) if KW in args else len(args)


def render(module, name):
    """The signature text the binding layer shows for a function."""
    _, result = SIGNATURES[name]
    classes = set(CLASSES)

    def type_text(t):
        return f"{module.__name__}.{t}" if t in classes else SHOWN.get(t, t)

    parts = []
    for a in arguments(name):
        if a == KW:
            parts.append("*")
            continue
        arg_name, t, default = a
        # An object argument takes None too, which the text shows.
        text = f"{arg_name}: {type_text(t)}" + (" | None" if t == "object" else "")
        if default is not REQUIRED:
            text += f" = {default!r}"
        parts.append(text)
    if module.__name__.endswith("_tierd") and name in PORTABLE_STUBS:
        result = "None"  # the portable tier only refuses these calls
    return f"{name}({', '.join(parts)}) -> {type_text(result)}"


# The bulk comparisons of the portable tier are stubs that always raise.
PORTABLE_STUBS = ("cdist", "cdist_above_threshold", "cdist_top_k")


# Test-only functions (builds with QUORVAN_TEST_HOOKS) that take each argument
# list and return the converted arguments; they cover lists that no built
# function uses yet.
ECHO_RESULT = "tuple"
ECHOES = {
    "_test_args_A": BLOCKS["A"],
    "_test_args_A_star": BLOCKS["A*"],
    "_test_args_P": prepared("AlignmentResult"),
    "_test_args_M": BLOCKS["M"],
    "_test_args_M_star": BLOCKS["M*"],
    "_test_args_C": BLOCKS["C"],
    "_test_args_C_star": BLOCKS["C*"],
    "_test_args_J": BLOCKS["J"],
    "_test_args_J_star": BLOCKS["J*"],
    "_test_args_K": BLOCKS["K"],
}
for _own in ("jaro_winkler_top_k", "smith_waterman_top_k", "extract", "_register_scorer",
             "cdist", "cdist_above_threshold", "cdist_top_k"):
    ECHOES[f"_test_args_{_own}"] = FUNCTIONS[_own][0]
del _own

# Every function whose arguments the tests know: the surface and the echoes.
SIGNATURES = dict(FUNCTIONS)
SIGNATURES.update({name: (args, ECHO_RESULT) for name, args in ECHOES.items()})
