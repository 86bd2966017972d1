"""Runs under an emulated processor (see test_qemu_smoke.py) and prints one
JSON object: for each tier asked for, its doc string, what every checked
function raised, and the results of the unchecked calls and (where the
checked functions run) of the vector cases; then what `import quorvan`
chose.  The host compares it all with the reference."""

import json
import sys

sys.path.insert(0, sys.argv[1])
from conftest import load_tier  # noqa: E402
import qemu_cases  # noqa: E402

report = {}
for name in sys.argv[2:]:
    m = load_tier(name)
    entry = {"doc": m.__doc__, "checked": {}}
    for fn, (args, kwargs) in qemu_cases.CHECKED.items():
        if not hasattr(m, fn.partition("/")[0]):
            continue
        try:
            getattr(m, fn.partition("/")[0])(*args, **kwargs)
        except NotImplementedError:  # a RuntimeError, but raised past the check
            entry["checked"][fn] = None
        except RuntimeError as exc:
            entry["checked"][fn] = str(exc)
        except (TypeError, ValueError):
            entry["checked"][fn] = None  # an input error once the check passed
        else:
            entry["checked"][fn] = None
    entry["bad_cast"] = {}
    for fn, (args, kwargs) in qemu_cases.BAD_CAST.items():
        if hasattr(m, fn):
            try:
                getattr(m, fn)(*args, **kwargs)
            except RuntimeError as exc:
                entry["bad_cast"][fn] = str(exc)
    entry["batch_intake"] = {}
    for fn, (args, kwargs) in qemu_cases.BATCH_INTAKE.items():
        try:
            getattr(m, fn)(*args, **kwargs)
        except (RuntimeError, TypeError) as exc:
            entry["batch_intake"][fn] = f"{type(exc).__name__}: {exc}"
    entry["empty_targets"] = {}
    for fn in qemu_cases.EMPTY_TARGETS:
        try:
            entry["empty_targets"][fn] = repr(list(getattr(m, fn)(b"A", [])))
        except RuntimeError as exc:
            entry["empty_targets"][fn] = str(exc)
    entry["unchecked"] = qemu_cases.run(m, qemu_cases.unchecked_cases())
    if not any(entry["checked"].values()):
        entry["vector"] = qemu_cases.run(m, qemu_cases.vector_cases())
        if hasattr(m, "smith_waterman_path"):
            entry["paths"] = qemu_cases.run_paths(m)
    report[name] = entry

try:
    import quorvan
except ImportError as exc:
    report["package"] = {"error": str(exc)}
else:
    report["package"] = {"backend": quorvan.backend_name}
print(json.dumps(report))
