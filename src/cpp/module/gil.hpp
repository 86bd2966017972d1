// The interpreter lock released around native work and taken back, Python
// code run from native code, references let go, and what a thread does when
// the interpreter finalizes meanwhile.
//
// CPython 3.13 ends a thread that wants the lock back after another thread
// began finalizing the interpreter (a daemon thread when the main thread
// returns) with pthread_exit, a forced unwind of its stack.  The unwind would
// destroy state that a call's workers still write into, and it aborts the
// process at the first noexcept frame or catch-all it crosses (the binding
// layer's dispatch has one).  So every place where a native call takes the
// lock back or runs Python code catches that unwind where it starts: the
// thread stops the workers of the calls it is in and sleeps until the
// process exits, as later CPython versions make such threads do.
//
// Rules for the code that binds Python:
// - Python code runs only through the helpers below (or exit_safe): an
//   input's iterator, an element's __hash__/__eq__, a bar's methods, a
//   signal handler, an import, a conversion through __index__.
// - A reference whose release may run Python code (__del__, a weakref
//   callback, a container of such objects) is held in a `Safe` holder and
//   let go through let_go(), never by a plain nb::object's destructor.
// - No helper runs while a C++ exception is being handled: the C++ runtime
//   terminates the process when the forced unwind is caught inside a catch
//   block.  Code that must close or stop something after an error does it
//   after the handler has been left.
#pragma once

#include <Python.h>
#include <cxxabi.h>
#include <nanobind/nanobind.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include "core/config.hpp"

QV_NAMESPACE_BEGIN

// Sets the stop flags of this thread's calls (StopAtExit) and never returns.
[[noreturn]] void park_at_interpreter_exit() noexcept;

// The module's part in the interpreter's exit and in fork().  Registered
// once per module at import: the binding layer's report of objects still
// alive at exit is silenced when a thread parked, another Python thread was
// still running when the exit began or was started after it (what such
// threads hold is alive on purpose), or the process is a child forked from
// a parent with other Python threads (their frames never end here), or it
// keeps what calls and iterations of its parent held (note_inherited_calls);
// a real leak of a process whose threads have all ended is still reported.
void register_exit_report() noexcept;
// In a forked child: it keeps, for good, the bars and inputs of calls and
// iterations whose workers ran in its parent, so the report stays silent
// about them.
void note_inherited_calls() noexcept;
// Called by the module's atexit hook, on the exiting thread, with the lock.
// From then on every thread start is noted too, through an audit hook put
// in there (none is in while the program runs: each would cost every
// audited event); where a script's hook refuses it, the report is silenced.
void note_interpreter_exit() noexcept;
// Read on every turn of an iterator's loop, so read inline: the exit flag is
// set once, the fork count grows in each forked child.
namespace process_edges {
extern std::atomic<bool> exit_began;
extern std::atomic<uint64_t> forks;
}  // namespace process_edges
bool not_the_exiting_thread() noexcept;

// After note_interpreter_exit: true on every thread but the exiting one.
inline bool exit_began_elsewhere() noexcept {
    return process_edges::exit_began.load(std::memory_order_acquire) && not_the_exiting_thread();
}

// How many fork()s made this process, counted in the child of each: an
// object that records the count when it starts threads compares it later to
// know whether those threads exist here (a forked child has only the thread
// that forked).
inline uint64_t fork_generation() noexcept {
    return process_edges::forks.load(std::memory_order_relaxed);
}

// What a forked child does with what its parent's calls hold.  A call (a
// bulk comparison, a threshold iteration) stamps the fork count when its
// worker threads start.  In a process with another count, a child forked
// since (by the call's own Python code, such as its bar's update or a
// signal handler, or by any other thread), those threads do not exist and
// the Python objects the call held (its bar, its input snapshots) are the
// parent's: the child keeps them for good (keep_for_good), and none of their
// code runs there through the library.  A fork before the stamp (in the
// bar's factory, in a generator giving the inputs) leaves the child a call
// of its own.
class ForkStamp {
public:
    // Just before the workers start; no Python code runs between the two.
    void stamp() noexcept {
        forks_ = fork_generation();
        stamped_ = true;
    }
    bool stamped() const noexcept { return stamped_; }
    // This is a child forked since the stamp.
    bool inherited() const noexcept { return stamped_ && forks_ != fork_generation(); }

private:
    uint64_t forks_ = 0;
    bool stamped_ = false;
};

// Empties `threads` without joining or detaching them, for the handles of a
// parent's threads in a forked child: a join would wait for a thread that
// is not there, or act on a thread of the child that reuses its descriptor.
// The handles are kept for the life of the process.
void forget_threads(std::vector<std::thread> &threads) noexcept;

// Runs f(), which may take the interpreter lock back or run Python code; a
// thread that the finalizing interpreter ends inside it parks there instead.
// Any other exception of f passes through.
template <class F>
decltype(auto) exit_safe(F &&f) {
    try {
        return std::forward<F>(f)();
    } catch (abi::__forced_unwind &) {
        park_at_interpreter_exit();
    }
}

// Lets go of a reference (null is allowed).  The object's deallocation can
// run Python code.
inline void let_go(PyObject *obj) noexcept {
    if (obj) exit_safe([obj] { Py_DECREF(obj); });
}

// A strong reference of the binding layer's type T (nb::object, nb::tuple)
// that is let go through let_go: by reset(), by assignment or at the end of
// its scope.  Handed around as a `const T &`.
template <class T = nanobind::object>
class Safe : public T {
public:
    Safe() = default;
    Safe(T &&obj) noexcept : T(std::move(obj)) {}
    Safe(Safe &&other) noexcept : T(std::move(static_cast<T &>(other))) {}
    Safe(const Safe &) = delete;
    Safe &operator=(const Safe &) = delete;
    Safe &operator=(Safe &&other) noexcept {
        if (this != &other) {
            PyObject *p = other.m_ptr;
            other.m_ptr = nullptr;
            replace(p);
        }
        return *this;
    }
    Safe &operator=(T &&obj) noexcept {
        PyObject *p = obj.release().ptr();
        replace(p);
        return *this;
    }
    ~Safe() { reset(); }
    void reset() noexcept { replace(nullptr); }

private:
    void replace(PyObject *p) noexcept {
        PyObject *old = this->m_ptr;
        this->m_ptr = p;
        let_go(old);
    }
};

// In a forked child: `ref`, a reference of the parent's, is kept for good,
// never released.  Its release could run the object's own code (a bar's
// __del__ or close, a weak reference's callback, an input's finalizer), which
// may wait on locks held by threads the child does not have (tqdm's are, one
// of them shared with the parent).  The exit report stays silent about it.
template <class T>
void keep_for_good(Safe<T> &ref) noexcept {
    if (!ref.is_valid()) return;
    note_inherited_calls();
    static_cast<void>(ref.release());
}

// A Safe reference that copies as well (a copy takes a new reference), for
// the members of values the binding layer copies.
template <class T = nanobind::object>
class SafeCopyable : public Safe<T> {
public:
    using Safe<T>::Safe;
    using Safe<T>::operator=;
    SafeCopyable() = default;
    SafeCopyable(const SafeCopyable &other) : Safe<T>(nanobind::borrow<T>(other)) {}
    SafeCopyable(SafeCopyable &&) noexcept = default;
    SafeCopyable &operator=(const SafeCopyable &other) {
        if (this != &other) Safe<T>::operator=(nanobind::borrow<T>(other));
        return *this;
    }
    SafeCopyable &operator=(SafeCopyable &&) noexcept = default;
};

// Python code run from native code, each inside exit_safe.  They return what
// the C API function returns (null or -1 with the Python error set).
namespace py {
// iter(obj), next(it) (null with no error at the end), tuple(obj).
inline PyObject *iter(PyObject *obj) { return exit_safe([obj] { return PyObject_GetIter(obj); }); }
inline PyObject *next(PyObject *it) { return exit_safe([it] { return PyIter_Next(it); }); }
inline PyObject *tuple(PyObject *obj) {
    return exit_safe([obj] { return PySequence_Tuple(obj); });
}
// PySequence_Fast: a list or tuple of the items, `message` for a non-iterable.
inline PyObject *fast(PyObject *obj, const char *message) {
    return exit_safe([obj, message] { return PySequence_Fast(obj, message); });
}
// dict[key] borrowed, or null (an error only if one is set): hashes and
// compares the key.
inline PyObject *dict_get(PyObject *dict, PyObject *key) {
    return exit_safe([dict, key] { return PyDict_GetItemWithError(dict, key); });
}
inline int dict_set(PyObject *dict, PyObject *key, PyObject *value) {
    return exit_safe([dict, key, value] { return PyDict_SetItem(dict, key, value); });
}
// a == b as 1 / 0, -1 with an error.
inline int equal(PyObject *a, PyObject *b) {
    return exit_safe([a, b] { return PyObject_RichCompareBool(a, b, Py_EQ); });
}
inline Py_hash_t hash(PyObject *obj) { return exit_safe([obj] { return PyObject_Hash(obj); }); }
inline Py_ssize_t length(PyObject *obj) {
    return exit_safe([obj] { return PyObject_Length(obj); });
}
// int(obj) through __index__ / __int__.
inline PyObject *to_int(PyObject *obj) { return exit_safe([obj] { return PyNumber_Long(obj); }); }
// float(obj) through __float__ / __index__ (-1.0 with an error set).
inline double to_float(PyObject *obj) {
    return exit_safe([obj] { return PyFloat_AsDouble(obj); });
}
// callable(*args, **kwargs); kwargs may be null.
inline PyObject *call(PyObject *callable, PyObject *args, PyObject *kwargs) {
    return exit_safe([=] { return PyObject_Call(callable, args, kwargs); });
}
// obj.name() and obj.name(arg).
inline PyObject *call_method(PyObject *obj, const char *name) {
    return exit_safe([=] { return PyObject_CallMethod(obj, name, nullptr); });
}
inline PyObject *call_method(PyObject *obj, PyObject *name, PyObject *arg) {
    return exit_safe([=] { return PyObject_CallMethodOneArg(obj, name, arg); });
}
inline int check_signals() { return exit_safe([] { return PyErr_CheckSignals(); }); }
// PyErr_Clear: the dropped exception's traceback holds frames and their
// locals, and an exception class may have a finalizer of its own.
inline void clear_error() noexcept { let_go(PyErr_GetRaisedException()); }
// getattr(obj, name).
inline PyObject *attr(PyObject *obj, const char *name) {
    return exit_safe([=] { return PyObject_GetAttrString(obj, name); });
}
inline PyObject *import(const char *name) {
    return exit_safe([name] { return PyImport_ImportModule(name); });
}
}  // namespace py

// For its scope, `stop` is set when this thread parks: the workers of the
// call, which look at it between kernel calls, leave.
class StopAtExit {
public:
    explicit StopAtExit(std::atomic<bool> &stop) noexcept;
    ~StopAtExit();
    StopAtExit(const StopAtExit &) = delete;
    StopAtExit &operator=(const StopAtExit &) = delete;

private:
    friend void park_at_interpreter_exit() noexcept;
    std::atomic<bool> &stop_;
    StopAtExit *outer_;
};

// The calling thread with its interpreter lock released; `Relock` takes it
// back for the length of a scope.
class LockReleased {
public:
    LockReleased() : state_(PyEval_SaveThread()) {}
    ~LockReleased() { retake(state_); }
    LockReleased(const LockReleased &) = delete;
    LockReleased &operator=(const LockReleased &) = delete;

    class Relock {
    public:
        explicit Relock(LockReleased &r) : r_(r) { retake(r_.state_); }
        ~Relock() { r_.state_ = PyEval_SaveThread(); }
        Relock(const Relock &) = delete;
        Relock &operator=(const Relock &) = delete;

    private:
        LockReleased &r_;
    };

private:
    static void retake(PyThreadState *state) noexcept {
        exit_safe([state] { PyEval_RestoreThread(state); });
    }

    PyThreadState *state_;
};

QV_NAMESPACE_END
