"""scripts/setup.sh's choice of interpreter, run as a user would run it in a
copy of the repository that holds only the script and pyproject.toml.  No
case gets as far as a build: every candidate is rejected, or the existing
.venv holds a stand-in interpreter that accepts everything and does
nothing.  Cases about permissions run as `nobody` when the tests run as
root (root may search any directory)."""

import os
import pathlib
import shutil
import subprocess
import tempfile

import pytest

REPO = pathlib.Path(__file__).resolve().parents[1]
# What the script calls before it builds; no Python among them.
TOOLS = ("bash", "sed", "tail", "sort", "dirname", "readlink", "env")
NOBODY = 65534


def _as_other_user():
    """The command prefix that drops root to `nobody`; [] when not root."""
    if os.geteuid() != 0:
        return []
    if shutil.which("setpriv"):
        return ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", "--"]
    if shutil.which("runuser"):
        return ["runuser", "-u", "nobody", "--"]
    pytest.skip("running as root without setpriv or runuser to drop to nobody")


@pytest.fixture
def repo():
    """A copy of the script and pyproject.toml under /tmp that any user may
    read, with a bin folder of the tools alone on PATH, and a home."""
    top = pathlib.Path(tempfile.mkdtemp(prefix="quorvan-setup-"))
    top.chmod(0o755)
    try:
        (top / "scripts").mkdir()
        shutil.copy(REPO / "scripts" / "setup.sh", top / "scripts" / "setup.sh")
        shutil.copy(REPO / "pyproject.toml", top / "pyproject.toml")
        tools = top / "tools"
        tools.mkdir()
        for name in TOOLS:
            found = shutil.which(name)
            assert found, name
            (tools / name).symlink_to(found)
        (top / "home").mkdir()
        yield top
    finally:
        # Folders locked by a test are opened, parents first, to be removed.
        for parent, folders, _ in os.walk(top):
            for name in folders:
                path = pathlib.Path(parent, name)
                if not path.is_symlink():
                    path.chmod(0o755)
        shutil.rmtree(top)


def stub(path, body="exit 0"):
    """An executable stand-in for an interpreter."""
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(f"#!/bin/sh\n{body}\n")
    path.chmod(0o755)
    return path


def locked(path):
    """A folder that no user but root may read or search."""
    path.mkdir(parents=True, exist_ok=True)
    path.chmod(0)
    return path


def run(top, other_user=False, **env):
    full = {"PATH": str(top / "tools"), "HOME": str(top / "home"), "LC_ALL": "C", **env}
    prefix = _as_other_user() if other_user else []
    done = subprocess.run(prefix + [str(top / "tools" / "env"), "-i"]
                          + [f"{k}={v}" for k, v in full.items()]
                          + ["bash", str(top / "scripts" / "setup.sh")],
                          capture_output=True, text=True, timeout=60, cwd=top)
    return done.returncode, done.stdout + done.stderr


def venv_link_to_removed(top, name):
    """.venv/bin/python -> python3.13 -> an interpreter that was removed;
    or, for name "python", .venv/bin/python straight to one."""
    bin_ = top / ".venv" / "bin"
    bin_.mkdir(parents=True)
    gone = top / "removed" / "bin" / "python3.13"
    if name == "python3.13":
        (bin_ / "python3.13").symlink_to(gone)
        (bin_ / "python").symlink_to("python3.13")
    else:
        (bin_ / "python").symlink_to(gone)
    return gone


@pytest.mark.parametrize("name", ["python3.13", "python"])
def test_a_venv_whose_interpreter_was_removed(repo, name):
    gone = venv_link_to_removed(repo, name)
    rc, out = run(repo)
    assert rc == 1, out
    assert "error: the existing .venv/bin/python is not usable:" in out
    assert f"a link to {gone}: no such file" in out
    assert out.rstrip().endswith("remove .venv and run again")
    assert "Errno" not in out and "QUORVAN_PYTHON" not in out


def test_a_venv_whose_interpreter_misses_its_libpython(repo):
    # A copied interpreter started without LD_LIBRARY_PATH: the loader's own
    # error, then the variable to set (a new .venv would fail the same way).
    loader = ("{top}/.venv/bin/python: error while loading shared libraries: "
              "libpython3.13.so.1.0: cannot open shared object file: No such file or directory")
    stub(repo / ".venv" / "bin" / "python", f"echo '{loader.format(top=repo)}' >&2; exit 127")
    (repo / ".venv" / "pyvenv.cfg").write_text("home = /opt/copied/bin\nversion = 3.13.0\n")
    rc, out = run(repo)
    assert rc == 1, out
    assert f"    {loader.format(top=repo)}" in out.splitlines(), out
    assert "LD_LIBRARY_PATH=/opt/copied/lib" in out, out
    assert "remove .venv" not in out


def test_quorvan_python_is_named_as_ignored_beside_a_venv(repo):
    stub(repo / ".venv" / "bin" / "python")
    rc, out = run(repo, QUORVAN_PYTHON="/opt/other/python3.13")
    assert rc == 0, out
    assert out.count("QUORVAN_PYTHON") == 1
    assert ("setup: QUORVAN_PYTHON=/opt/other/python3.13 is ignored: .venv already exists"
            in out)
    # Beside a .venv that no longer works too, before the reason.
    shutil.rmtree(repo / ".venv")
    venv_link_to_removed(repo, "python3.13")
    rc, out = run(repo, QUORVAN_PYTHON="python3.13")
    assert rc == 1 and "QUORVAN_PYTHON=python3.13 is ignored" in out
    assert "remove .venv and run again" in out


@pytest.fixture
def candidates(repo):
    """Interpreters the cases below name: one behind a locked folder, a link
    to it, a file without execute bits, and one in a folder that may be
    searched but not listed (which hides nothing)."""
    locked(repo / "private")
    stub(repo / "listless" / "bin" / "python3.13", "echo 'cpython 3.11.2: too old' >&2; exit 1")
    (repo / "listless").chmod(0o311)
    stub(repo / "plain" / "python3.13").chmod(0o644)
    (repo / "plain" / "dangling").symlink_to(repo / "private" / "bin" / "python3.13")
    return repo


@pytest.mark.parametrize("value, other_user, reason", [
    ("{top}/nowhere/python3.13", False, "no such file"),
    ("./nowhere/python3.13", False, "no such file"),
    ("quorvan-no-such-python3.13", False, "not found on PATH"),
    ("{top}/private/bin/python3.13", True, "permission denied (cannot search {top}/private)"),
    ("{top}/plain/dangling", True,
     "a link to {top}/private/bin/python3.13: permission denied (cannot search {top}/private)"),
    ("{top}/plain/python3.13", False, "not executable"),
    ("{top}/listless/bin/python3.13", True, "cpython 3.11.2: too old"),
])
def test_quorvan_python_rejections(candidates, value, other_user, reason):
    value, reason = value.format(top=candidates), reason.format(top=candidates)
    rc, out = run(candidates, other_user, QUORVAN_PYTHON=value)
    assert rc == 1, out
    lines = out.splitlines()
    assert lines[0].startswith("setup: rejected "), out
    assert lines[1] == f"    {reason}", out
    assert lines[2].startswith(f"error: QUORVAN_PYTHON={value} is not usable"), out
    assert not (candidates / ".venv").exists()


def test_pyenv_roots_that_cannot_be_read(repo):
    # A root that cannot be searched, one whose versions cannot be listed,
    # and one with a 3.13 version that hides its interpreter; a root named
    # twice ($PYENV_ROOT and ~/.pyenv) is looked at once.
    sealed = repo / "sealed"
    stub(sealed / "versions" / "3.13.1" / "bin" / "python3.13")
    sealed.chmod(0)
    unlisted = repo / "home" / ".pyenv"
    stub(unlisted / "versions" / "3.13.2" / "bin" / "python3.13")
    (unlisted / "versions").chmod(0o311)
    rc, out = run(repo, True, PYENV_ROOT=str(sealed))
    assert rc == 1, out
    assert f"setup: skipped pyenv root {sealed}: permission denied (cannot search {sealed})" in out
    assert (f"setup: skipped pyenv root {unlisted}: permission denied (cannot read "
            f"{unlisted / 'versions'})") in out
    assert "setup: no candidate" in out
    rc, out = run(repo, True, PYENV_ROOT=str(unlisted))
    assert out.count(f"skipped pyenv root {unlisted}:") == 1, out

    sealed.chmod(0o755)
    hidden = locked(sealed / "versions" / "3.13.1")
    stub(sealed / "versions" / "3.13.0" / "bin" / "python3.13", "echo broken >&2; exit 1")
    (sealed / "versions" / "3.12.9").mkdir()
    rc, out = run(repo, True, PYENV_ROOT=str(sealed))
    assert rc == 1, out
    assert out.count(f"skipped pyenv root {sealed}") == 0
    rejected = [line for line in out.splitlines() if line.startswith("setup: rejected")]
    assert rejected == [f"setup: rejected {hidden / 'bin' / 'python3.13'}:",
                        f"setup: rejected {sealed / 'versions' / '3.13.0' / 'bin' / 'python3.13'}:"]
    assert f"    permission denied (cannot search {hidden})" in out
    assert "setup: no candidate" not in out
