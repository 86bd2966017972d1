// Worker threads of the bulk comparisons: how many to start, the first
// error of a call's workers, the stop flag that rows check between kernel
// calls, the queue through which workers report finished rows, and the
// driver that runs a call's rows with the interpreter lock released.
//
// Workers never touch a Python object.  Every error they meet is recorded
// and raised on the calling thread after every worker has been joined; a
// Python error of the calling thread itself (the bar's `update`, a signal)
// stops the workers the same way.
#pragma once

#include <nanobind/nanobind.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/config.hpp"
#include "module/gil.hpp"

QV_NAMESPACE_BEGIN

// max(1, min(cpu_count, rows, W)) with W = max(64, 4 x hardware threads), so
// a huge cpu_count never asks for more threads than the machine can use.
uint64_t worker_count(uint64_t cpu_count, uint64_t rows);

// Column ranges of a call whose units are too few to keep its workers busy:
// each unit's targets are cut into `ranges` runs of `width` columns (the
// last one short), and an item of work is one range of one unit.  Items are
// numbered unit by unit, ranges in column order, so one worker claiming
// increasing items sees a unit's ranges in column order.
struct ColumnSplit {
    uint64_t ranges = 1;
    uint64_t width = ~uint64_t(0);

    bool split() const { return ranges > 1; }
    uint64_t items(uint64_t units) const { return units * ranges; }
    uint64_t unit_of(uint64_t item) const { return item / ranges; }
    uint64_t range_of(uint64_t item) const { return item % ranges; }
    // Columns [begin, end) of item `item` among n_t.
    uint64_t begin(uint64_t item, uint64_t n_t) const {
        const uint64_t r = item % ranges;
        return ranges == 1 ? 0 : std::min(n_t, r * width);
    }
    uint64_t end(uint64_t item, uint64_t n_t) const {
        const uint64_t r = item % ranges;
        return r + 1 == ranges ? n_t : std::min(n_t, (r + 1) * width);
    }
};

// Narrowest range worth a hand-off: its kernel calls outweigh claiming it.
inline constexpr uint64_t kMinRangeColumns = 2048;

// The split of n_units units of n_t targets over `workers` workers: none
// while the units are at least four rounds of the workers, else ranges of
// at least kMinRangeColumns (a multiple of 64) until there are about four
// items per worker.  A width set by the tests (bulk_split) cuts every call
// of several workers.
ColumnSplit split_columns(uint64_t n_units, uint64_t workers, uint64_t n_t);

// Workers of a call: worker_count over the rows, or over the column ranges
// that n_t targets can be cut into when those are more.
uint64_t bulk_worker_count(uint64_t cpu_count, uint64_t n_q, uint64_t n_t);

// The ranges of each unit still to finish; the range that brings its unit to
// zero reports the unit's rows (after its own results are out).
class UnitCountdown {
public:
    UnitCountdown() = default;
    void reset(const ColumnSplit &split, uint64_t n_units) {
        left_ = std::vector<std::atomic<uint64_t>>(split.split() ? size_t(n_units) : 0);
        for (auto &c : left_) c.store(split.ranges, std::memory_order_relaxed);
    }
    // True when this item finished its unit (always without a split).
    bool finish(uint64_t unit) {
        return left_.empty() || left_[size_t(unit)].fetch_sub(1, std::memory_order_acq_rel) == 1;
    }

private:
    std::vector<std::atomic<uint64_t>> left_;
};

// Progress weight of one pair: an empty input counts as length 1.
inline uint64_t pair_weight(uint64_t lq, uint64_t lt) {
    return (lq ? lq : 1) * (lt ? lt : 1);
}

// Fault injection for the tests: the n-th row from now throws
// std::bad_alloc, or the n-th thread start from now fails.  Off (and free)
// in builds without the test hooks.
namespace bulk_fault {
enum Kind : int { off = 0, row = 1, thread_start = 2 };
void arm(Kind kind, uint64_t n);
// A threshold worker that has put out its last event waits this long before
// it counts itself gone (0: not at all).
void delay_leaving(uint64_t milliseconds);
void before_leaving();
// A threshold worker that is back for its next item when every one of the
// `n_items` is claimed waits this long first, or until `stop` is set.
// Nothing at all in builds without the test hooks.
void delay_last_claim(uint64_t milliseconds);
#ifdef QV_TEST_HOOKS
void before_claim(const std::atomic<uint64_t> &next_item, uint64_t n_items,
                  const std::atomic<bool> &stop);
#else
inline void before_claim(const std::atomic<uint64_t> &, uint64_t, const std::atomic<bool> &) {}
#endif
void at_row();           // throws std::bad_alloc when armed for this row
bool thread_start_fails();
}  // namespace bulk_fault

// For the tests: every call of several workers cuts its units into ranges
// of this many columns (0: the normal rule).
namespace bulk_split {
void force_width(uint64_t width);
uint64_t forced_width();
}  // namespace bulk_split

// The first error recorded by any worker of one call.
class WorkerError {
public:
    // From inside a catch block: records the exception being handled.
    void record_current() noexcept;
    bool any() const noexcept;
    // With the interpreter lock: sets the Python error (MemoryError for an
    // allocation failure, RuntimeError otherwise) and throws it.
    [[noreturn]] void raise() const;

private:
    mutable std::mutex mutex_;
    int kind_ = 0;  // 0 none, 1 memory, 2 other
    std::string message_;
};

// A Python exception taken off the calling thread (PyErr_GetRaisedException)
// to be raised again once the workers are joined.
class PendingPythonError {
public:
    PendingPythonError() = default;
    PendingPythonError(const PendingPythonError &) = delete;
    PendingPythonError &operator=(const PendingPythonError &) = delete;
    ~PendingPythonError();  // with the interpreter lock
    // Whether the held exception is an instance of `type` (runs no Python
    // code), so the caller can decide before raising it.
    bool matches(PyObject *type) const noexcept {
        return exc_ && PyErr_GivenExceptionMatches(exc_, type);
    }
    // With the lock: takes the current Python error, unless one is held.
    void take() noexcept;
    bool any() const noexcept { return exc_ != nullptr; }
    // With the lock: restores it and throws the binding layer's error.
    [[noreturn]] void raise();

private:
    PyObject *exc_ = nullptr;
};

// Signals of the calling thread while its lock is released: every 50 ms the
// lock is re-taken for PyErr_CheckSignals; an exception it raises
// (KeyboardInterrupt) is kept and the call's stop flag set.
class CallerSignals {
public:
    CallerSignals(LockReleased &lock, std::atomic<bool> &stop, PendingPythonError &pending)
        : lock_(lock), stop_(stop), pending_(pending),
          next_(std::chrono::steady_clock::now() + kInterval) {}
    // True when the call is to stop.  For a thread that runs rows between
    // its calls: the clock is read on every kCallsPerClock-th call only.
    bool poll();
    // The same for a thread that only waits for the workers: it comes here
    // once per wait, so every call reads the clock.
    bool poll_waiting();
    // When the next check is due: a waiting thread sleeps until then.
    std::chrono::steady_clock::time_point due() const { return next_; }

    static constexpr std::chrono::milliseconds kInterval{50};
    // The clock is read at every kCallsPerClock-th call (the slowest rows,
    // 64 pairs of 256 bytes by a quadratic program, take a few ms a call).
    static constexpr unsigned kCallsPerClock = 4;

private:
    bool check_if_due();

    LockReleased &lock_;
    std::atomic<bool> &stop_;
    PendingPythonError &pending_;
    std::chrono::steady_clock::time_point next_;
    // Calls since the clock was last read: rows check their guard every few
    // microseconds, more often than the clock is worth reading.
    unsigned calls_ = 0;
};

// What a row checks at its start and between kernel calls.
class RowGuard {
public:
    explicit RowGuard(const std::atomic<bool> &stop, CallerSignals *signals = nullptr)
        : stop_(stop), signals_(signals) {}
    bool abandon() {
        if (stop_.load(std::memory_order_relaxed)) return true;
        return signals_ && signals_->poll();
    }

private:
    const std::atomic<bool> &stop_;
    CallerSignals *signals_;
};

// Finished rows, reported by the workers to the calling thread.
struct ProgressQueue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<uint64_t> weights;
};

// Starts up to n threads running body(slot) and appends them to `threads`.
// A thread that cannot be started ends the starting (those already running
// are kept); the count started is returned.
template <class Body>
size_t start_threads(std::vector<std::thread> &threads, size_t n, Body &body) {
    threads.reserve(threads.size() + n);
    size_t started = 0;
    for (size_t slot = 0; slot < n; ++slot) {
        try {
            if (bulk_fault::thread_start_fails()) break;
            threads.emplace_back([&body, slot] { body(slot); });
            ++started;
        } catch (...) {
            break;
        }
    }
    return started;
}

// The caller's progress bar: factory(total=total), or an empty object when
// the factory is None or returns None.  Errors propagate.  The caller lets
// it go (reset) once it is closed: its finalizer is Python code.
Safe<> create_bar(nanobind::handle factory, uint64_t total);
// bar.close(); an error propagates.
void close_bar(nanobind::handle bar);

// The Python objects that a bulk call holds while its workers run (its bar,
// its input snapshots), declared after them so that its destructor runs
// first.  run_units stamps it when the workers start.  In a child forked
// after that by the call's own Python code (the bar's update or close, a
// signal handler run by the signal check) they are the parent's: let_go and
// the destructor, on every way out of the call, keep them for good there
// (keep_for_good) instead of releasing them.
class CallHolds {
public:
    CallHolds(Safe<> &bar, Safe<> &queries, Safe<> &targets) noexcept
        : refs_{&bar, &queries, &targets} {}
    CallHolds(const CallHolds &) = delete;
    CallHolds &operator=(const CallHolds &) = delete;
    ~CallHolds() {
        if (workers_start.inherited())
            for (Safe<> *ref : refs_) keep_for_good(*ref);
    }
    // ref.reset(), or kept for good in a forked child.
    void let_go(Safe<> &ref) noexcept {
        if (workers_start.inherited())
            keep_for_good(ref);
        else
            ref.reset();
    }

    ForkStamp workers_start;

private:
    Safe<> *refs_[3];
};

// Calls bar.update(weight); a Python error is taken into `pending`.  With the
// interpreter lock.
void progress_update(PyObject *bar, uint64_t weight, PendingPythonError &pending) noexcept;

// Runs units 0 .. n_units - 1, each a run of rows.  bodies[s](unit, guard,
// weights) computes one unit for worker slot s, appends the progress
// weights of its rows in the order they are to be reported (only when a bar
// exists; the body knows) and returns false when the guard stopped it.
// With one slot and !always_threads the units run on the calling thread in
// order.  Otherwise one
// thread per slot claims units from a shared counter; a worker hands its
// unit's weights to the calling thread only when there is a bar, and
// otherwise wakes it only once, after the last unit, so the calling thread
// sleeps between its 50 ms signal checks.  The lock is released while units
// run and re-taken only around the bar's updates (bar may be null).  Entered
// and left with the interpreter lock; every thread is joined before it
// returns or throws, except in a child that the calling thread's Python
// code forked meanwhile, where the call raises RuntimeError and `holds`
// (null for none), stamped as the threads start, keeps what it holds.
template <class Body>
void run_units(uint64_t n_units, std::vector<Body> &bodies, bool always_threads, PyObject *bar,
               const char *function, CallHolds *holds = nullptr) {
    std::atomic<uint64_t> next_unit{0};
    std::atomic<uint64_t> done_units{0};
    std::atomic<bool> stop{false};
    ProgressQueue progress;
    WorkerError error;
    PendingPythonError pending;
    std::vector<std::thread> threads;
    threads.reserve(bodies.size());
    size_t started = 0;
    const bool one_slot = bodies.size() == 1 && !always_threads;
    const uint64_t forks_at_start = fork_generation();
    bool forked = false;
    {
        // A thread parked at interpreter exit stops this call's workers.
        StopAtExit stop_at_exit(stop);
        LockReleased unlocked;
        CallerSignals signals(unlocked, stop, pending);
        if (one_slot) {
            RowGuard guard(stop, &signals);
            std::vector<uint64_t> weights;
            for (uint64_t unit = 0; unit < n_units; ++unit) {
                if (guard.abandon()) break;
                weights.clear();
                bool finished = false;
                try {
                    finished = bodies[0](unit, guard, weights);
                } catch (...) {
                    error.record_current();
                    break;
                }
                if (!finished || stop.load()) break;
                if (bar && !weights.empty()) {
                    LockReleased::Relock locked(unlocked);
                    for (uint64_t w : weights) {
                        if (!w) continue;
                        progress_update(bar, w, pending);
                        if (pending.any()) break;
                    }
                }
                if (pending.any()) break;
            }
        } else {
            auto worker = [&](size_t slot) {
                RowGuard guard(stop);
                Body &body = bodies[slot];
                std::vector<uint64_t> weights;
                for (;;) {
                    if (stop.load()) break;
                    const uint64_t unit = next_unit.fetch_add(1);
                    if (unit >= n_units) break;
                    weights.clear();
                    bool finished = false;
                    try {
                        finished = body(unit, guard, weights);
                    } catch (...) {
                        error.record_current();
                        stop.store(true);
                        progress.ready.notify_all();
                        break;
                    }
                    if (!finished || stop.load()) break;
                    bool any = false;
                    if (bar) {
                        std::lock_guard<std::mutex> lock(progress.mutex);
                        for (uint64_t w : weights)
                            if (w) {
                                progress.weights.push_back(w);
                                any = true;
                            }
                    }
                    // Weights go in before the count, so the calling thread
                    // that sees the last unit counted has all of them.
                    const bool last = done_units.fetch_add(1) + 1 == n_units;
                    if (last) {
                        std::lock_guard<std::mutex> lock(progress.mutex);
                        progress.ready.notify_all();
                    } else if (any) {
                        progress.ready.notify_one();
                    }
                }
            };
            if (holds) holds->workers_start.stamp();
            started = start_threads(threads, bodies.size(), worker);
            std::deque<uint64_t> taken;
            while (started > 0) {
                // Python code of this thread (the bar, a signal handler)
                // forked, and this is the child: the workers, and whatever
                // they locked, are the parent's.
                if (fork_generation() != forks_at_start) break;
                bool finished = false;
                {
                    std::unique_lock<std::mutex> lock(progress.mutex);
                    progress.ready.wait_until(lock, signals.due(), [&] {
                        return !progress.weights.empty() || stop.load() ||
                               done_units.load() == n_units;
                    });
                    taken.swap(progress.weights);
                    finished = done_units.load() == n_units;
                }
                if (bar && !taken.empty()) {
                    LockReleased::Relock locked(unlocked);
                    for (uint64_t w : taken) {
                        progress_update(bar, w, pending);
                        // A child of a fork in update: not one more weight
                        // of the parent's workers reaches the bar.
                        if (pending.any() || fork_generation() != forks_at_start) break;
                    }
                }
                taken.clear();
                if (pending.any() || finished || stop.load()) break;
                // A signal handler is Python code too: the loop's top looks
                // at the fork count before the next wait.
                if (signals.poll_waiting()) break;
            }
            forked = fork_generation() != forks_at_start;
            if (forked) {
                forget_threads(threads);
            } else {
                stop.store(true);
                for (std::thread &t : threads) t.join();
            }
        }
    }
    if (forked) {
        PyErr_Format(PyExc_RuntimeError,
                     "%s: the call's worker threads do not exist in a forked child", function);
        throw nanobind::python_error();
    }
    if (pending.any()) pending.raise();
    if (error.any()) error.raise();
    if (one_slot) return;
    if (started == 0) {
        PyErr_Format(PyExc_RuntimeError, "%s: could not start a worker thread", function);
        throw nanobind::python_error();
    }
}

// Runs rows 0 .. n_rows - 1.  bodies[s](row, guard) computes one row for
// worker slot s and returns its progress weight; each slot's body is used
// by one thread only.  With one slot and !always_threads the rows run on the
// calling thread in order; otherwise one thread per slot claims rows from
// a shared counter and the calling thread only reports progress.  Either way
// the lock is released while rows run and re-taken only around bar.update
// (bar may be null).  Entered and left with the interpreter lock; every
// thread is joined before it returns or throws.
template <class Body>
void run_rows(uint64_t n_rows, std::vector<Body> &bodies, bool always_threads, PyObject *bar,
              const char *function) {
    // One row per unit; its weight is reported when it is not 0.
    struct OneRow {
        Body *body;
        bool operator()(uint64_t row, RowGuard &guard, std::vector<uint64_t> &weights) {
            bulk_fault::at_row();
            weights.push_back((*body)(row, guard));
            return true;
        }
    };
    std::vector<OneRow> rows;
    rows.reserve(bodies.size());
    for (Body &b : bodies) rows.push_back(OneRow{&b});
    run_units(n_rows, rows, always_threads, bar, function);
}

QV_NAMESPACE_END
