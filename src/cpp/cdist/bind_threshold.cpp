// `cdist_above_threshold` and `_ThresholdIterator`: every pair whose
// similarity reaches a threshold, produced by background workers and
// yielded lazily.
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <unordered_set>

#include "cdist/threshold.hpp"
#include "cdist/bulk_row.hpp"
#include "cdist_runtime/snapshot.hpp"
#include "module/arg_blocks.hpp"
#include "module/bindings.hpp"
#include "module/runtime.hpp"

QV_NAMESPACE_BEGIN

namespace cdist_threshold {

namespace {

constexpr const char *kKind =
    "cdist_above_threshold currently requires byte-compatible inputs (bytes / 1-byte unicode). "
    "Wider unicode is not yet supported.";
constexpr BulkMessages kMessages = {
    kKind,
    kKind,
    "cdist_above_threshold: query %zu length %zu > SIMD cap %zu",
    "cdist_above_threshold: target %zu length %zu > SIMD cap %zu",
    "Hamming requires equal-length inputs (query 0 length %zu, query %zu length %zu)",
    "Hamming requires equal-length inputs (query 0 length %zu, target %zu length %zu)",
};
constexpr const char *kUnknownScorer =
    "cdist_above_threshold scorer must be a normalized Scorer enum value or a known quorvan "
    "scoring function (e.g. quorvan.jaro_similarities).";

constexpr const char *kForked =
    "cdist_above_threshold iterator: its worker threads do not exist in a forked child";
constexpr const char *kCutShort =
    "cdist_above_threshold iterator: cut short because the interpreter is exiting";

constexpr std::chrono::milliseconds kWaitSlice{50};

// Events a worker collects before it pushes them, and the iterator takes
// from the queue at most, under one lock hold each.
constexpr size_t kPushBatch = 512;
constexpr size_t kTakeBatch = 1024;

// Appends the events in order, as many at a time as there is room for,
// waiting while there is none.  A worker that waited goes on only once
// there is room for all its events or a whole batch, so that a woken worker
// moves many events per wake-up; room for a batch that it leaves after the
// last events of its row goes to the next waiting worker (before that it
// has more events of its own; less room waits for the iterator's next
// take).  False when the iterator has gone (`done`): the worker is to
// leave.  Its events go in all the same, past the bound (a batch or a
// range's held events at most, once): whoever stopped the workers finds
// every event of a finished row in the queue, the progress of the rows
// whose hits are out included.
bool push(ThresholdSync &sync, const ThresholdEvent *events, size_t n, bool row_end) {
    while (n) {
        std::unique_lock<std::mutex> lock(sync.mutex);
        const uint64_t wanted = std::min(n, kPushBatch);
        if (sync.queue.size() >= sync.max_queue)
            while (sync.queue.size() + wanted > sync.max_queue && !sync.done)
                sync.not_full.wait(lock);
        if (sync.done) {
            sync.queue.insert(sync.queue.end(), events, events + n);
            return false;
        }
        const size_t room = size_t(sync.max_queue - sync.queue.size());
        const size_t k = std::min(room, n);
        sync.queue.insert(sync.queue.end(), events, events + k);
        events += k;
        n -= k;
        lock.unlock();
        sync.not_empty.notify_one();
        if (row_end && room - k >= kPushBatch) sync.not_full.notify_one();
    }
    return true;
}

// A worker's events on their way to the queue.
class Outbox {
public:
    explicit Outbox(ThresholdSync &sync) : sync_(sync) { events_.reserve(kPushBatch); }
    // False when the iterator has gone.
    bool add(const ThresholdEvent &event) {
        events_.push_back(event);
        return events_.size() < kPushBatch || flush(false);
    }
    // Pushes what was added; `row_end` after the last event of a row.
    bool flush(bool row_end) {
        const bool ok = push(sync_, events_.data(), events_.size(), row_end);
        events_.clear();
        return ok;
    }

private:
    ThresholdSync &sync_;
    std::vector<ThresholdEvent> events_;
};

}  // namespace

void RangeTurns::reset(const ColumnSplit &split, uint64_t n_units) {
    ranges_ = split.ranges;
    units_.assign(split.split() ? size_t(n_units) : 0, Unit{});
    for (Unit &u : units_) {
        u.parked.resize(size_t(ranges_));
        u.ended.assign(size_t(ranges_), 0);
    }
}

bool RangeTurns::wait_turn(uint64_t u, uint64_t r, const std::atomic<bool> &stop) {
    std::unique_lock<std::mutex> lock(mutex_);
    Unit &unit = units_[size_t(u)];
    // Woken by each advance; the slices see a stop (the iterator gone).
    while (unit.next != r) {
        if (stop.load()) return false;
        turn_.wait_for(lock, std::chrono::milliseconds(20));
    }
    return !stop.load();
}

bool RangeTurns::end_range(uint64_t u, uint64_t r, std::vector<ThresholdEvent> &&held) {
    std::lock_guard<std::mutex> lock(mutex_);
    Unit &unit = units_[size_t(u)];
    if (unit.next == r) return true;
    unit.parked[size_t(r)] = std::move(held);
    unit.ended[size_t(r)] = 1;
    return false;
}

bool RangeTurns::advance(uint64_t u, uint64_t &r, std::vector<ThresholdEvent> &parked,
                         bool &unit_done) {
    bool more = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Unit &unit = units_[size_t(u)];
        unit.next = r + 1;
        unit_done = unit.next == ranges_;
        if (!unit_done && unit.ended[size_t(r + 1)]) {
            // Parked: its events go out now, by this worker.
            parked = std::move(unit.parked[size_t(r + 1)]);
            unit.parked[size_t(r + 1)] = {};
            ++r;
            more = true;
        }
    }
    turn_.notify_all();
    return more;
}

namespace {

// The worker that brings the count to zero marks the call finished and
// wakes every waiting iterator.
void leave(State &s, uint64_t count = 1) {
    if (s.workers_remaining.fetch_sub(count) != count) return;
    {
        std::lock_guard<std::mutex> lock(s.sync->mutex);
        s.finished = true;
    }
    s.sync->not_empty.notify_all();
}

// Rows are claimed a unit at a time, or a column range of a unit at a time
// when the units are cut.  The query blocks scan the unit's rows of short
// queries first, listing each row's hits as their tiles pass; then every
// row in order puts its events out exactly as the row-at-a-time code does
// (a pair that this prunes has a score below the threshold): its listed
// hits, then the columns the lists left (all of the range for the other
// rows) through the one-to-many kernels a run at a time, then its progress.
// A cut unit's progress comes from its last range to finish, after every
// range's hits are out.
void threshold_worker(std::shared_ptr<State> state, RowCompute row_compute) {
    State &s = *state;
    try {
        const BulkInputs &in = s.inputs;
        const InputSnapshot &t = in.targets();
        const uint64_t n_q = in.n_queries(), n_t = in.n_targets();
        const uint64_t unit = s.unit;
        const bool blocks = block_scorer(s.scorer);
        UnitHits unit_hits;
        UnitHits::Filter filter;
        filter.threshold = s.threshold;
        Candidates cand;
        LengthBounds bounds;
        RowScratch scratch;
        RowGuard guard(s.stop);
        // Every row's events are pushed before the next row starts.
        Outbox outbox(*s.sync);
        bool leaving = false;
        // A range of a cut unit keeps its events in `held` until its turn.
        std::vector<ThresholdEvent> held;
        bool streaming = true;
        uint64_t item_unit = 0, item_range = 0;
        auto put = [&](const ThresholdEvent &e) {
            if (streaming) return outbox.add(e);
            held.push_back(e);
            if (held.size() < RangeTurns::kHeld) return true;
            if (!s.turns.wait_turn(item_unit, item_range, s.stop)) return false;
            streaming = true;
            const bool ok = push(*s.sync, held.data(), held.size(), false);
            held.clear();
            return ok;
        };
        auto hit = [&](double score, uint64_t row, uint64_t j) {
            leaving = !put({0, score, row, j, 0}) || (in.same && !put({0, score, j, row, 0}));
            return !leaving;
        };
        const ColumnSplit split = s.split;
        const uint64_t n_items = s.n_items;
        while (!leaving) {
            bulk_fault::before_claim(s.next_item, n_items, s.stop);
            if (s.stop.load()) break;
            const uint64_t item = s.next_item.fetch_add(1);
            if (item >= n_items) break;
            const uint64_t u = split.unit_of(item);
            const uint64_t c_begin = split.begin(item, n_t), c_end = split.end(item, n_t);
            const uint64_t r0 = u * unit, r1 = std::min(n_q, r0 + unit);
            item_unit = u;
            item_range = split.range_of(item);
            streaming = !split.split();
            held.clear();
            if (blocks &&
                !scan_unit_hits(s.rows, r0, r1, c_begin, c_end, filter, unit_hits, scratch, guard))
                break;
            // Each row is scored whole, then its events go out; a row cut
            // off sets `leaving`.  `out_ok` turns false once a push found the
            // iterator gone (the events went in all the same).
            bool out_ok = true;
            uint64_t row = r0;
            for (; row < r1; ++row) {
                if (s.stop.load()) {
                    leaving = true;
                    break;
                }
                bulk_fault::at_row();
                const uint64_t lq = in.queries.lengths[row];

                uint64_t from = std::max(c_begin, in.same ? row + 1 : 0);
                const size_t k = size_t(row - r0);
                if (blocks && unit_hits.resume[k] != UnitHits::kNotBlock) {
                    from = unit_hits.resume[k];
                    for (uint32_t h = unit_hits.first[k]; h < unit_hits.first[k + 1]; ++h)
                        if (!hit(unit_hits.hits[h].score, row, unit_hits.hits[h].column)) break;
                }
                if (from < c_end) bounds.fill(s.scorer, lq, s.prefix, c_end - from);
                for (uint64_t c0 = from; c0 < c_end && !leaving; c0 += kRowChunk) {
                    // Dropped only when no value of these lengths can reach it
                    // (a threshold of 0 keeps all: a value below it is no hit).
                    cand.gather(t.data.data(), t.lengths.data(), c0, std::min(c_end, c0 + kRowChunk),
                                [&](uint64_t lt) {
                                    if (s.threshold <= 0.0) return true;
                                    const double bound = bounds(lt);
                                    return s.threshold <= bound || std::isnan(bound);
                                });
                    if (!cand.count) continue;
                    if (!row_compute(row, cand.data.data(), cand.length.data(), cand.count,
                                     cand.out.data(), scratch, guard)) {
                        leaving = true;
                        break;
                    }
                    for (size_t c = 0; c < cand.count; ++c)
                        if (cand.out[c] >= s.threshold && !hit(cand.out[c], row, cand.column[c]))
                            break;
                }
                if (leaving) break;
                if (!split.split() && s.has_progress)
                    out_ok = outbox.add({1, 0.0, 0, 0, in.row_weight(row)});
                if (streaming) out_ok = outbox.flush(true) && out_ok;
                if (!out_ok) {
                    ++row;
                    break;
                }
            }
            // A row cut off: pairs of this item were not scored.
            if (row != r1) {
                leaving = true;
                continue;
            }
            if (!split.split()) {
                s.items_out.fetch_add(1);
                leaving = !out_ok;
                continue;
            }
            // A cut unit's range: its events go out in turn, then those of
            // the ranges parked after it, each range counted once its events
            // are in the queue; the unit's last range puts out the progress
            // of its rows after every range's hits.
            if (!s.turns.end_range(u, item_range, std::move(held))) {
                leaving = !out_ok;
                continue;
            }
            uint64_t r = item_range;
            bool unit_done = false;
            for (;;) {
                if (!held.empty()) out_ok = push(*s.sync, held.data(), held.size(), true) && out_ok;
                held.clear();
                s.items_out.fetch_add(1);
                if (!s.turns.advance(u, r, held, unit_done)) break;
            }
            if (unit_done && s.has_progress) {
                for (uint64_t q = r0; q < r1; ++q)
                    out_ok = outbox.add({1, 0.0, 0, 0, in.row_weight(q)}) && out_ok;
                out_ok = outbox.flush(true) && out_ok;
            }
            leaving = !out_ok;
        }
    } catch (...) {
        s.error.record_current();
        s.stop.store(true);
    }
    bulk_fault::before_leaving();
    leave(s);
}

// Starts bulk_worker_count workers and cuts the units into column ranges
// when they are too few for them.  A thread that cannot be
// started ends the starting; the workers not started are counted as gone.
// Returns the number started.
size_t spawn_workers(const std::shared_ptr<State> &state, const RowCompute &row_compute,
                     uint64_t cpu_count) {
    State &s = *state;
    const uint64_t n_q = s.inputs.n_queries();
    const uint64_t n = bulk_worker_count(cpu_count, n_q, s.inputs.n_targets());
    s.workers_remaining.store(n);
    s.unit = block_scorer(s.scorer) ? block_unit_rows(n_q, n) : 1;
    const uint64_t n_units = (n_q + s.unit - 1) / s.unit;
    s.split = split_columns(n_units, n, s.inputs.n_targets());
    s.n_items = s.split.items(n_units);
    s.turns.reset(s.split, n_units);
    s.workers.reserve(size_t(n));
    uint64_t started = 0;
    for (; started < n; ++started) {
        try {
            if (bulk_fault::thread_start_fails()) break;
            s.workers.emplace_back(threshold_worker, state, row_compute);
        } catch (...) {
            break;
        }
    }
    if (started < n) leave(s, n - started);
    return size_t(started);
}

// Iteration ends with a StopIteration that carries no value (the binding
// layer's own one would carry an empty message).
[[noreturn]] void end_iteration() {
    PyErr_SetNone(PyExc_StopIteration);
    throw nb::python_error();
}

[[noreturn]] void raise_runtime_error(const char *message) {
    PyErr_SetString(PyExc_RuntimeError, message);
    throw nb::python_error();
}

// Every __next__ of an iterator that has ended: RuntimeError for one that
// the interpreter's exit cut short, whose results so far must not look
// complete; else a workers' error not yet raised (an iteration ended at
// exit with nothing missing), then StopIteration.  Reads only the State's
// own fields, so it serves a forked child as well.
[[noreturn]] void after_end(State &s) {
    if (s.cut_short) raise_runtime_error(kCutShort);
    if (s.error.any() && !s.error_reported) {
        s.error_reported = true;
        s.error.raise();
    }
    end_iteration();
}

// The bar taken out of the State for its last calls (close, or the last
// progress at the exit's end), so that no other thread, and no destructor,
// calls it again.  The bar's code may free the iterator, so the State is
// reached afterwards only through `owner`.  Where that code forked, the
// child's bar is the parent's: it goes back to the State, which the child
// keeps for good, or, where the State is gone, it is kept by no one; it is
// never released there (its release would run the bar's own code).
class BarOut {
public:
    explicit BarOut(State &s) noexcept : owner_(s.weak_from_this()), bar_(std::move(s.progress)) {
        taken_.stamp();
    }
    BarOut(const BarOut &) = delete;
    BarOut &operator=(const BarOut &) = delete;
    ~BarOut() { let_go_or_keep(); }

    PyObject *ptr() const noexcept { return bar_.ptr(); }
    // Whether the bar's code forked: this is a child of the process that
    // took the bar out.
    bool forked() const noexcept { return taken_.inherited(); }

private:
    void let_go_or_keep() noexcept {
        if (!bar_.is_valid()) return;
        if (!forked()) {
            bar_.reset();
            return;
        }
        const std::shared_ptr<State> s = owner_.lock();
        if (s && !s->progress.is_valid()) {
            note_inherited_calls();
            s->progress = std::move(bar_);
        } else {
            keep_for_good(bar_);
        }
    }

    std::weak_ptr<State> owner_;
    ForkStamp taken_;
    Safe<> bar_;
};

// Calls close() on a bar still held and drops it; close's error is taken
// into `error`.  (The workers' `has_progress` stays: they have all left by
// now.)
void close_bar_at_end(State &s, PendingPythonError &error) noexcept {
    if (!s.progress.is_valid()) return;
    BarOut bar(s);
    PyObject *result = py::call_method(bar.ptr(), "close");
    if (result)
        let_go(result);
    else
        error.take();
}

// Stops the workers, wakes those waiting for room or work and joins them
// all (a few ms to ~50 ms: rows look at the stop flag between kernel calls).
// With the interpreter lock, which the workers never take, so that no other
// thread joins them at the same time.
void stop_workers(State &s) noexcept {
    s.stop.store(true);
    if (s.sync) {
        {
            std::lock_guard<std::mutex> lock(s.sync->mutex);
            s.sync->done = true;
        }
        s.sync->not_full.notify_all();
        s.sync->not_empty.notify_all();
    }
    for (std::thread &t : s.workers)
        if (t.joinable()) t.join();
}

// bar.close(), its error dropped; with no Python error pending.
void close_dropping_error(PyObject *bar) noexcept {
    PyObject *result = py::call_method(bar, "close");
    if (result)
        let_go(result);
    else
        py::clear_error();
}

// Calls close() on a bar still held and drops it.  An exception being
// raised (an interrupt, a `for` loop unwinding) survives the call; close's
// own error is dropped.  Dropping the bar can release the last reference to
// the iterator, so `s` may be gone when this returns.
void close_bar_quietly(State &s) noexcept {
    if (!s.progress.is_valid()) return;
    PyObject *pending = PyErr_GetRaisedException();
    {
        BarOut bar(s);
        close_dropping_error(bar.ptr());
    }
    PyErr_SetRaisedException(pending);
}

// Ends the iteration before its end: the workers are stopped and joined,
// the events not handed out are dropped, the bar is closed once and let go,
// and every later __next__ raises StopIteration.  Keeps a pending Python
// error as it was; `s` may be gone when it returns (see close_bar_quietly).
void end_early(State &s) noexcept {
    stop_workers(s);
    s.ended = true;
    s.error_reported = true;
    std::vector<ThresholdEvent>().swap(s.ready);
    s.ready_pos = 0;
    if (s.sync) {
        std::lock_guard<std::mutex> lock(s.sync->mutex);
        std::deque<ThresholdEvent>().swap(s.sync->queue);
    }
    close_bar_quietly(s);
}

// The exception of a signal handler (KeyboardInterrupt) is pending: the
// iteration ends, then the exception leaves __next__.
[[noreturn]] void end_at_interrupt(State &s) {
    end_early(s);
    throw nb::python_error();
}

// An error of the bar's update leaves the iterator usable: the next call
// goes on with the following event.  A KeyboardInterrupt is the exception
// of a Ctrl-C that came while update ran, and ends the iteration as one
// met in __next__ does.  The iteration ends before the error is raised:
// closing the bar is Python code, which must not run inside a handler.
[[noreturn]] void raise_update_error(State &s, PendingPythonError &pending) {
    if (pending.matches(PyExc_KeyboardInterrupt)) end_early(s);
    pending.raise();
}

// Ends the iteration at the interpreter's exit.  The workers are stopped
// and joined first; then what they scored and what was handed out decide.
// A hit not handed out (queued, in another thread's hand, or in `ready`) or
// a pair not scored (an item not out, unless a worker's error ended the
// scoring) cuts it short.  Otherwise it ends as the __next__ that reached
// its end would: the progress events still queued or in hand reach the
// bar, the bar is closed once, and later calls get
// StopIteration (or the workers' error).  The end is settled before any
// Python code runs, so a thread that asks meanwhile gets it; errors of the
// bar are dropped, a pending Python error is kept.  `s` is not touched once
// Python code has run (that code may free the iterator).
void end_at_exit(State &s) noexcept {
    stop_workers(s);
    bool missing = s.cut_short || (s.items_out.load() != s.n_items && !s.error.any());
    std::vector<uint64_t> progress;
    auto look = [&](const ThresholdEvent &e) {
        if (e.kind == 0)
            missing = true;
        else if (e.cells)
            progress.push_back(e.cells);
    };
    for (size_t i = s.ready_pos; i < s.ready.size(); ++i) look(s.ready[i]);
    std::vector<ThresholdEvent>().swap(s.ready);
    s.ready_pos = 0;
    if (s.sync) {
        std::lock_guard<std::mutex> lock(s.sync->mutex);
        for (const ThresholdEvent &e : s.sync->queue) look(e);
        std::deque<ThresholdEvent>().swap(s.sync->queue);
        // In another thread's hand (read with the queue, which such a
        // thread empties without the interpreter lock): that thread drops
        // them once it has the lock and sees the end.
        if (s.in_hand.hits.load() != 0) missing = true;
        if (const uint64_t cells = s.in_hand.cells.load()) progress.push_back(cells);
    }
    s.ended = true;
    s.cut_short = missing;
    if (missing || !s.progress.is_valid()) {
        close_bar_quietly(s);
        return;
    }
    PyObject *pending = PyErr_GetRaisedException();
    {
        BarOut bar(s);
        for (uint64_t cells : progress) {
            PendingPythonError dropped;
            progress_update(bar.ptr(), cells, dropped);
            if (bar.forked()) break;
        }
        if (!bar.forked()) close_dropping_error(bar.ptr());
    }
    PyErr_SetRaisedException(pending);
}

nb::object next_event(ThresholdIterator &it) {
    State *s = it.state();
    if (!s) end_iteration();
    ThresholdSync &sync = *s->sync;
    // Workers of an iterator made after the exit hook ran leave when this
    // thread parks at interpreter exit.
    StopAtExit stop_at_exit(s->stop);
    for (;;) {
        // An iteration that has ended stays ended, in a forked child too.
        if (s->ended) after_end(*s);
        // Before any lock of the State is taken; again after every call of
        // Python code below (a signal handler, the bar's update), which may
        // fork: a child never hands out an event of the parent's workers.
        if (s->inherited()) raise_runtime_error(kForked);
        // The interpreter is exiting and this is not its exiting thread, or
        // the iterator was made after the exit began: the iteration ends
        // here, so no thread can keep the exit hook busy.
        if (s->cut_short || exit_began_elsewhere()) {
            end_at_exit(*s);
            after_end(*s);
        }
        // Signals are looked at before an event is taken: a hit taken is
        // handed out, and one handed out stays so; the interrupt ends the
        // iteration.  A waiting call comes here every 50 ms.
        if (py::check_signals() != 0) {
            // A handler that forked and raised: its exception reaches the
            // caller, and nothing of the parent's is touched.
            if (s->inherited()) throw nb::python_error();
            end_at_interrupt(*s);
        }
        if (s->inherited()) raise_runtime_error(kForked);
        // Another thread ended it while the handler ran.
        if (s->ended) after_end(*s);
        if (s->ready_pos < s->ready.size()) {
            const ThresholdEvent event = s->ready[s->ready_pos++];
            if (event.kind == 1) {
                if (s->progress.is_valid() && event.cells) {
                    // Held for the call: another thread may close it meanwhile.
                    Safe<> bar = nb::borrow(s->progress);
                    PendingPythonError pending;
                    progress_update(bar.ptr(), event.cells, pending);
                    if (s->inherited()) {
                        // A forked child: the parent's bar is not called
                        // again, nor released (this call's reference may be
                        // its last, where another thread closed it meanwhile).
                        static_cast<void>(bar.release());
                        if (pending.any()) pending.raise();
                        raise_runtime_error(kForked);
                    }
                    if (pending.any()) {
                        bar.reset();
                        raise_update_error(*s, pending);
                    }
                }
                continue;
            }
            const InputSnapshot &t = s->inputs.targets();
            nb::object score = nb::steal(PyFloat_FromDouble(event.score));
            if (!score.is_valid()) throw nb::python_error();
            PyObject *tuple = PyTuple_Pack(3, score.ptr(), s->inputs.queries.item(event.query),
                                           t.item(event.target));
            if (!tuple) throw nb::python_error();
            return nb::steal(tuple);
        }
        // Every event at hand is handed out: take the next batch.
        std::vector<ThresholdEvent> batch;
        batch.reserve(kTakeBatch);
        uint64_t hits = 0, cells = 0;
        enum { got, ended, waited } outcome;
        {
            // Never the mutex and the interpreter lock together.
            LockReleased unlocked;
            std::unique_lock<std::mutex> lock(sync.mutex);
            if (sync.queue.empty() && !s->finished) sync.not_empty.wait_for(lock, kWaitSlice);
            if (!sync.queue.empty()) {
                const size_t k = std::min(sync.queue.size(), kTakeBatch);
                batch.assign(sync.queue.begin(), sync.queue.begin() + ptrdiff_t(k));
                sync.queue.erase(sync.queue.begin(), sync.queue.begin() + ptrdiff_t(k));
                // In hand before the lock is let go: the exit hook, which
                // empties the queue under it, sees these as not handed out,
                // and no other thread ends the iteration without them.
                for (const ThresholdEvent &e : batch) {
                    hits += e.kind == 0;
                    cells += e.kind == 0 ? 0 : e.cells;
                }
                s->in_hand.events.fetch_add(k);
                if (hits) s->in_hand.hits.fetch_add(hits);
                if (cells) s->in_hand.cells.fetch_add(cells);
                const bool more = !sync.queue.empty();
                outcome = got;
                lock.unlock();
                sync.not_full.notify_one();
                // Another thread iterating may take the rest.
                if (more) sync.not_empty.notify_one();
            } else {
                outcome = s->finished ? ended : waited;
                // The last events are in another thread's hand: it needs
                // the interpreter lock to put them in `ready`.
                if (outcome == ended && s->in_hand.events.load() != 0) {
                    lock.unlock();
                    std::this_thread::yield();
                }
            }
        }
        // In `ready` below, or dropped by an end that has seen them (the
        // exit's end: the hits as missing, the cells given to the bar).
        if (outcome == got) {
            s->in_hand.events.fetch_sub(batch.size());
            if (hits) s->in_hand.hits.fetch_sub(hits);
            if (cells) s->in_hand.cells.fetch_sub(cells);
        }
        // Another thread ended the iteration while this one waited.
        if (s->ended) after_end(*s);
        if (outcome == got || s->ready_pos < s->ready.size()) {
            // Another thread may have filled `ready` meanwhile: ours follow.
            if (s->ready_pos == s->ready.size()) {
                s->ready.swap(batch);
                s->ready_pos = 0;
            } else if (outcome == got) {
                s->ready.insert(s->ready.end(), batch.begin(), batch.end());
            }
            continue;
        }
        // Another thread has events of the last batches in hand: they are
        // handed out (hits) or given to the bar (progress) before the end,
        // by whichever thread comes first.
        if (outcome == waited || s->in_hand.events.load() != 0) continue;
        // The end: the bar is closed here, once, and let go, so that an
        // iterator kept in a variable leaves nothing for its destructor to
        // call at interpreter shutdown.  A worker's error outranks an
        // error of `close`.  Ended from here on: a later call (of any
        // thread, in a forked child too) gets StopIteration.
        s->ended = true;
        PendingPythonError close_error;
        close_bar_at_end(*s, close_error);
        if (s->error.any() && !s->error_reported) {
            s->error_reported = true;
            s->error.raise();
        }
        if (close_error.any()) close_error.raise();
        end_iteration();
    }
}

nb::object cdist_threshold_impl(nb::handle queries, nb::handle targets, int32_t scorer,
                                double threshold, nb::handle tqdm, uint64_t cpu_count,
                                double prefix_weight, double prefix_threshold,
                                uint64_t prefix_cap) {
    if (is_integer_scorer(scorer))
        raise_value_error(
            "cdist_above_threshold requires a normalized (similarity) scorer that returns a "
            "float in [0, 1].");
    if (!(threshold >= 0.0 && threshold <= 1.0))
        raise_value_error("threshold must be a float in [0, 1].");
    auto state = std::make_shared<State>();
    State &s = *state;
    s.threshold = threshold;
    take_bulk_inputs(queries, targets, scorer, kMessages, s.inputs);
    if (!tqdm.is_none()) {
        s.progress = create_bar(tqdm, s.inputs.total_weight());
        s.has_progress = s.progress.is_valid();
    }
    s.sync = std::make_unique<ThresholdSync>();
    s.scorer = scorer;
    s.prefix = {prefix_weight, prefix_threshold, prefix_cap};
    if (block_scorer(scorer)) {
        const InputSnapshot &t = s.inputs.targets();
        s.order.resize(size_t(s.inputs.n_queries()));
        for (size_t i = 0; i < s.order.size(); ++i) s.order[i] = i;
        s.rows.scorer = scorer;
        s.rows.prefix = s.prefix;
        s.rows.q_data = s.inputs.queries.data.data();
        s.rows.q_length = s.inputs.queries.lengths.data();
        s.rows.order = s.order.data();
        s.rows.t_data = t.data.data();
        s.rows.t_length = t.lengths.data();
        s.rows.n_t = s.inputs.n_targets();
        s.rows.t_longest = longest(t.lengths);
        s.rows.same = s.inputs.same;
    }

    const State *sp = state.get();
    RowCompute row_compute = [sp, scorer, prefix = s.prefix, threshold](
                                 uint64_t row, const uint8_t *const *data,
                                 const uint64_t *lengths, uint64_t count, double *out,
                                 RowScratch &scratch, RowGuard &guard) {
        return similarity_row(scorer, sp->inputs.queries.data[row],
                              sp->inputs.queries.lengths[row], data, lengths, count, prefix,
                              threshold, out, scratch, guard);
    };
    // No Python code runs from here to the workers' start: the State is this
    // process's own, also where a fork came during the call's Python code
    // above.
    s.workers_start.stamp();
    // From here on the handle's destructor stops and joins whatever started.
    ThresholdIterator it(state);
    if (exit_began_elsewhere()) {
        // Made by another thread while the interpreter exits: no workers;
        // the first __next__ ends the iteration (and closes the bar) with
        // RuntimeError.
        s.workers_remaining.store(0);
        s.finished = true;
        s.cut_short = true;
        state.reset();
        return nb::cast(std::move(it), nb::rv_policy::move);
    }
    if (spawn_workers(state, row_compute, cpu_count) == 0) {
        state.reset();
        it.shut_down();
        PyErr_SetString(PyExc_RuntimeError,
                        "cdist_above_threshold: could not start a worker thread");
        throw nb::python_error();
    }
    state.reset();
    return nb::cast(std::move(it), nb::rv_policy::move);
}

// Cyclic garbage collection: the iterator owns the bar and both snapshot
// tuples through its State; clearing runs the destructor's steps.  In a
// forked child an inherited State shows the collector nothing: clearing
// releases nothing there, and a bar found unreachable would have its
// finalizer run.
int iterator_traverse(PyObject *self, visitproc visit, void *arg) {
    Py_VISIT(Py_TYPE(self));
    if (!nb::inst_ready(self)) return 0;
    State *s = nb::inst_ptr<ThresholdIterator>(self)->state();
    if (!s || s->inherited()) return 0;
    Py_VISIT(s->progress.ptr());
    Py_VISIT(s->inputs.queries.holder.ptr());
    if (!s->inputs.same) Py_VISIT(s->inputs.own_targets.holder.ptr());
    return 0;
}

int iterator_clear(PyObject *self) {
    // In a forked child this keeps an inherited State for good, as it is.
    if (nb::inst_ready(self)) nb::inst_ptr<ThresholdIterator>(self)->shut_down();
    return 0;
}

// The collector calls this once, before it clears any object of the
// unreachable cycle the iterator is in: the bar is closed while it is still
// whole.  (A plain deallocation closes it in the destructor instead.)
void iterator_finalize(PyObject *self) {
    if (!nb::inst_ready(self)) return;
    State *s = nb::inst_ptr<ThresholdIterator>(self)->state();
    if (s && !s->inherited()) end_early(*s);
}

PyType_Slot kIteratorSlots[] = {
    {Py_tp_traverse, reinterpret_cast<void *>(iterator_traverse)},
    {Py_tp_clear, reinterpret_cast<void *>(iterator_clear)},
    {Py_tp_finalize, reinterpret_cast<void *>(iterator_finalize)},
    {0, nullptr},
};

// This module's live States.  Never destroyed: a State may outlive the
// static destructors (an iterator leaked at exit).
struct LiveSet {
    std::mutex mutex;
    std::unordered_set<State *> states;
};

LiveSet *the_live_set = nullptr;

// A forked child has only the thread that forked; a lock held by any other
// one at the fork would never be let go.  The set itself is whole: it
// changes only under the interpreter lock, which the forking thread held.
void unlock_live_set_in_child() {
    if (!the_live_set) return;
    new (&the_live_set->mutex) std::mutex;
    for (const State *s : the_live_set->states)
        if (s->workers_start.stamped()) {
            note_inherited_calls();
            break;
        }
}

LiveSet &live_set() {
    static LiveSet *set = [] {
        the_live_set = new LiveSet;
        pthread_atfork(nullptr, nullptr, unlock_live_set_in_child);
        return the_live_set;
    }();
    return *set;
}

// The `atexit` hook: ends the iteration of every State live when it
// starts, once each (end_at_exit), so that no bar is left to be closed
// while the interpreter finalizes.  A bar's update or close can free other
// iterators (each is looked up again before it is ended) or let other
// threads run; the iterators that those make or advance end on their own
// (exit_began_elsewhere), so the hook ends in bounded time.  A forked
// child's inherited States are left as they are (the parent's bars and
// inputs, kept for good there).  A State still being made (its bar or
// inputs made by Python code, on this thread or another) is left alone: its
// call goes on afterwards, and its iteration ends at its first __next__.
void end_live_iterations() noexcept {
    std::vector<State *> at_start;
    {
        LiveSet &live = live_set();
        std::lock_guard<std::mutex> lock(live.mutex);
        at_start.assign(live.states.begin(), live.states.end());
    }
    for (State *s : at_start) {
        {
            LiveSet &live = live_set();
            std::lock_guard<std::mutex> lock(live.mutex);
            if (!live.states.count(s)) continue;
        }
        if (!s->workers_start.stamped() || s->inherited() || s->ended || !s->sync) continue;
        end_at_exit(*s);
    }
}

}  // namespace

LiveState::LiveState(State *state) : state_(state) {
    LiveSet &live = live_set();
    std::lock_guard<std::mutex> lock(live.mutex);
    live.states.insert(state_);
}

LiveState::~LiveState() {
    LiveSet &live = live_set();
    std::lock_guard<std::mutex> lock(live.mutex);
    live.states.erase(state_);
}

ThresholdIterator &ThresholdIterator::operator=(ThresholdIterator &&other) noexcept {
    if (this != &other) {
        shut_down();
        state_ = std::move(other.state_);
    }
    return *this;
}

void ThresholdIterator::shut_down() noexcept {
    if (!state_) return;
    State &s = *state_;
    if (!s.inherited()) {
        stop_workers(s);
        // A bar still held: the iterator was abandoned before its end.  The
        // handle keeps the State alive through the call.
        close_bar_quietly(s);
    }
    // A forked child (also one forked by that bar's close): nothing of the
    // parent's workers is waited on, woken or freed, and nothing of its bar
    // or inputs is called or released; the parent closes its own bar.
    if (s.inherited()) {
        s.forever = std::move(state_);
        return;
    }
    // Every worker has released its handle: this frees the State.
    std::shared_ptr<State> last = std::move(state_);
    PyObject *pending = PyErr_GetRaisedException();
    last.reset();
    PyErr_SetRaisedException(pending);
}

}  // namespace cdist_threshold

void bind_threshold_iterator(nb::module_ &m) {
    using cdist_threshold::ThresholdIterator;
    // Every module that makes iterators ends its own live ones at exit,
    // while the interpreter is still whole (atexit hooks run before it
    // finalizes): a bar closed during finalization can crash it.
    nb::module_::import_("atexit").attr("register")(
        nb::cpp_function([] {
                             note_interpreter_exit();
                             cdist_threshold::end_live_iterations();
                         },
                         nb::name("_end_threshold_iterations")));
    if (nb::handle existing = nb::type<ThresholdIterator>()) {
        m.attr("_ThresholdIterator") = existing;
        return;
    }
    nb::class_<ThresholdIterator> cls(m, "_ThresholdIterator",
                                      nb::type_slots(cdist_threshold::kIteratorSlots));
    cls.def("__iter__", [](nb::object self) { return self; });
    cls.def("__next__", [](ThresholdIterator &self) -> nb::object {
        return cdist_threshold::next_event(self);
    });
}

void bind_cdist_above_threshold(nb::module_ &m) {
    def_bulk_row<Args::CdistAboveThreshold>(
        m, "cdist_above_threshold", cdist_threshold::kUnknownScorer,
        +[](nb::object queries, nb::object targets, nb::object scorer, double threshold,
            nb::object tqdm, uint64_t cpu_count, double prefix_weight, double prefix_threshold,
            uint64_t prefix_cap) -> nb::object {
            const int32_t id = resolve_scorer(scorer, cdist_threshold::kUnknownScorer);
            backend_available();
            return cdist_threshold::cdist_threshold_impl(queries, targets, id, threshold, tqdm,
                                                         cpu_count, prefix_weight,
                                                         prefix_threshold, prefix_cap);
        });
}

QV_NAMESPACE_END
