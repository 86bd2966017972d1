"""Fast sequence alignment and string metrics.

The native code is built several times, once per x86-64 vector level.  On
import the package loads the best build that this processor can run and
re-exports its functions and classes.
"""

from __future__ import annotations

import enum
import importlib

__all__ = ["Scorer", "backend_name"]

# Best first.  Each entry names a module and a cheap call that runs the
# module's processor check (None: the portable build, which needs none); a
# build that is missing or whose check raises is passed over.
def _checked_call(module):
    module.levenshtein_scores(b"a", [b"a"])


_TIERS = (
    ("_tiera", _checked_call),
    ("_tierb", _checked_call),
    ("_tierc", _checked_call),
    ("_tierd", None),
)


class Scorer(enum.IntEnum):
    """Scorer ids accepted by the bulk comparisons."""

    LEVENSHTEIN = 0
    LEVENSHTEIN_NORMALIZED = 1
    DAMERAU_LEVENSHTEIN = 2
    DAMERAU_LEVENSHTEIN_NORMALIZED = 3
    HAMMING = 4
    HAMMING_NORMALIZED = 5
    JARO = 6
    JARO_WINKLER = 7
    INDEL = 8
    INDEL_NORMALIZED = 9
    TRUE_DAMERAU_LEVENSHTEIN = 10
    TRUE_DAMERAU_LEVENSHTEIN_NORMALIZED = 11


def _load_backend():
    failures = []
    for name, probe in _TIERS:
        try:
            module = importlib.import_module(f"{__name__}.{name}")
            if probe is not None:
                probe(module)
        except (ImportError, RuntimeError) as exc:
            failures.append(f"{name}: {exc}")
            continue
        return name, module
    raise ImportError("no quorvan backend can run on this machine (" + "; ".join(failures) + ")")


backend_name, _backend = _load_backend()

# `_test_*` functions exist only in builds made for the test suite.
for _name in dir(_backend):
    if not _name.startswith(("__", "_test_")):
        globals()[_name] = getattr(_backend, _name)
        if not _name.startswith("_"):
            __all__.append(_name)
del _name
