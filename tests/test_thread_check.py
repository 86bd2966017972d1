"""The check that a call leaves no thread behind: it fails for a thread
that started since its snapshot and stays, native ones included, and for
nothing else, whatever the process's other threads do meanwhile."""

import ctypes
import time

import pytest

from bulk_helpers import thread_ids, threads_left

_libc = ctypes.CDLL(None)
_libc.pthread_create.argtypes = [ctypes.POINTER(ctypes.c_ulong), ctypes.c_void_p,
                                 ctypes.c_void_p, ctypes.c_void_p]
_libc.pthread_join.argtypes = [ctypes.c_ulong, ctypes.c_void_p]


@pytest.fixture
def native_thread():
    """Starts a thread that Python never sees (libc's usleep is its start
    routine, so it sleeps the seconds given and ends); each is joined when
    the test ends, so none outlives it."""
    handles = []

    def start(seconds):
        handle = ctypes.c_ulong()
        routine = ctypes.cast(_libc.usleep, ctypes.c_void_p)
        assert _libc.pthread_create(ctypes.byref(handle), None, routine,
                                    ctypes.c_void_p(int(seconds * 1e6))) == 0
        handles.append(handle.value)

    yield start
    for handle in handles:
        _libc.pthread_join(handle, None)


def test_a_thread_that_stays_fails_it_even_when_another_ends(native_thread):
    native_thread(0.05)
    before = thread_ids()
    native_thread(1.5)
    time.sleep(0.2)  # the first is gone: the process has as many threads as before
    left = threads_left(before, seconds=0.3)
    assert len(left) == 1 and int(left[0].split()[0]) not in {tid for tid, _ in before}, left


def test_threads_that_end_meanwhile_do_not_fail_it(native_thread):
    native_thread(0.3)  # there before, gone while the check waits
    before = thread_ids()
    native_thread(0.002)  # starts and ends between the snapshot and the check
    native_thread(0.3)  # starts since, ends within the check's bound
    assert threads_left(before) == []
