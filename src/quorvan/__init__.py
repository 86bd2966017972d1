"""Fast sequence alignment and string metrics.

The native code is built several times, once per x86-64 vector level.  On
import the package loads the best build that this processor can run and
re-exports its functions and classes.
"""

from __future__ import annotations

import enum
import importlib

__all__ = ["Scorer", "backend_name"]

# NumPy releases from 2.4 on are built for x86-64-v2 processors: without
# SSE4.2 and POPCNT they refuse to load or die with SIGILL at the first
# array.  The check below runs before anything imports NumPy.
_NUMPY_NEEDING_V2 = (2, 4)
_NUMPY_FIX = 'pip install "numpy<2.4"'


def _release(version):
    """The leading numeric release of a version text: "2.4.0rc1" -> (2, 4, 0)."""
    release = []
    for piece in version.split("."):
        digits = len(piece) - len(piece.lstrip("0123456789"))
        if digits == 0:
            break
        release.append(int(piece[:digits]))
        if digits < len(piece):
            break
    return tuple(release)


def _numpy_processor_error(numpy_version, features):
    """The ImportError text for an installed NumPy of `numpy_version` (None:
    none installed) on a processor with `features` (names to bools, as
    `_processor.features()` gives them), or None when they go together."""
    if numpy_version is None or (features.get("sse4_2") and features.get("popcnt")):
        return None
    if _release(numpy_version) < _NUMPY_NEEDING_V2:
        return None
    return (
        f"the installed NumPy {numpy_version} needs an x86-64 processor with SSE4.2 and "
        f"POPCNT (x86-64-v2), and this processor lacks them; install a NumPy that runs "
        f"here with: {_NUMPY_FIX}"
    )


def _check_numpy_runs_here():
    from . import _processor

    features = _processor.features()
    if features["sse4_2"] and features["popcnt"]:
        return
    # Package metadata only: importing NumPy here is what must not happen.
    import importlib.metadata

    try:
        version = importlib.metadata.version("numpy")
    except importlib.metadata.PackageNotFoundError:
        return
    message = _numpy_processor_error(version, features)
    if message is not None:
        raise ImportError(message)


_check_numpy_runs_here()

# Best first.  Each entry names a module and a cheap call that runs the
# module's processor check (None: the portable build, which needs none); a
# build that is missing or whose check refuses this processor is passed
# over.  Any other error (a script's audit hook that refuses a step of the
# import, a NumPy that fails to import) is the import's error: passing over
# the tier for it would load a slower one for no reason of the processor's.
def _checked_call(module):
    module.levenshtein_scores(b"a", [b"a"])


# The end of every tier's processor check message ("x86 SSE4.1 backend is
# not available on this machine").
_PROCESSOR_REFUSAL = "backend is not available on this machine"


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
        full = f"{__name__}.{name}"
        try:
            module = importlib.import_module(full)
            if probe is not None:
                probe(module)
        except ModuleNotFoundError as exc:
            if exc.name != full:
                raise
            failures.append(f"{name}: {exc}")
            continue
        except RuntimeError as exc:
            if not str(exc).endswith(_PROCESSOR_REFUSAL):
                raise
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
