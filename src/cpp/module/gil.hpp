// The interpreter lock released around native work and taken back, and what
// a thread does when the interpreter finalizes meanwhile.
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
#pragma once

#include <Python.h>
#include <cxxabi.h>

#include <atomic>
#include <utility>

#include "core/config.hpp"

QV_NAMESPACE_BEGIN

// Sets the stop flags of this thread's calls (StopAtExit) and never returns.
[[noreturn]] void park_at_interpreter_exit() noexcept;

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
