// State of one `cdist_above_threshold` call, shared by its background
// workers and the `_ThresholdIterator` that hands their hits to Python.
//
// Workers push hit and progress events into a queue of at most 1,024
// entries in batches and wait while it is full, so memory stays bounded
// however large the inputs are.  The iterator takes up to a batch at a time
// with the interpreter lock released and hands the events out one by one
// under it.
// The iterator closes the progress bar when it ends and lets it go; its
// destructor stops the workers, joins them and closes a bar that is still
// held (an iterator abandoned before its end).  The State is destroyed with
// the interpreter lock held, on the thread that destroys the iterator.  In
// a forked child an inherited State is kept for good, as it is: whether the
// child asks it for more, drops or collects the iterator or exits, nothing
// of the State's is joined, woken or freed there, and its bar and input
// snapshots are never called or released.
#pragma once

#include <nanobind/nanobind.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "cdist/bulk_inputs.hpp"
#include "cdist/rows.hpp"
#include "cdist_runtime/workers.hpp"
#include "core/config.hpp"

QV_NAMESPACE_BEGIN

namespace cdist_threshold {

struct ThresholdEvent {
    uint8_t kind;  // 0 hit, 1 progress
    double score;
    uint64_t query;
    uint64_t target;
    uint64_t cells;
};

struct ThresholdSync {
    std::mutex mutex;
    std::condition_variable not_empty;  // the iterator waits here
    std::condition_variable not_full;   // producing workers wait here
    std::deque<ThresholdEvent> queue;
    uint64_t max_queue = 1024;
    bool done = false;  // set by the iterator's destructor
};

// The turns of a cut unit's ranges: they put their events out in column
// order, so that every row's hits reach the iterator in target order
// whichever workers compute its ranges.  A range that is not next keeps its
// events: it parks them when it ends (the range before puts them out after
// its own), or, holding more than kHeld, waits for its turn and then puts
// them out as it goes.
class RangeTurns {
public:
    static constexpr size_t kHeld = 4096;

    void reset(const ColumnSplit &split, uint64_t n_units);
    // Waits until range r of unit u is next; false once `stop` is set.
    bool wait_turn(uint64_t u, uint64_t r, const std::atomic<bool> &stop);
    // Range r of unit u has computed its last column; `held` are its events
    // not yet out.  When it is next, this returns true with `ready` set to
    // the event lists to put out in order, its own then those of the parked
    // ranges after it, and `ranges_out` to the ranges they complete;
    // the caller puts them out, then calls advance.  Otherwise it parks
    // `held` and returns false.
    bool end_range(uint64_t u, uint64_t r, std::vector<ThresholdEvent> &&held);
    // After the events of range r of unit u are out: the next range's turn.
    // Returns the parked events of that range to put out now (then advance
    // again), or nothing (the range is still running, or the unit is done);
    // `unit_done` says whether range r was the unit's last.
    bool advance(uint64_t u, uint64_t &r, std::vector<ThresholdEvent> &parked, bool &unit_done);

private:
    struct Unit {
        uint64_t next = 0;  // the range whose events go out now
        std::vector<std::vector<ThresholdEvent>> parked;
        std::vector<uint8_t> ended;
    };
    uint64_t ranges_ = 1;
    std::mutex mutex_;
    std::condition_variable turn_;
    std::vector<Unit> units_;
};

// (row, candidate pointers, candidate lengths, count, out) -> false when the
// row was stopped before its end.
using RowCompute = std::function<bool(uint64_t, const uint8_t *const *, const uint64_t *,
                                      uint64_t, double *, RowScratch &, RowGuard &)>;

struct State;

// Keeps a State in its module's set of live States from its construction to
// its destruction (both with the interpreter lock held).  At interpreter
// exit the module's `atexit` hook ends the iteration of every live State,
// before the interpreter begins to finalize.
class LiveState {
public:
    explicit LiveState(State *state);
    ~LiveState();
    LiveState(const LiveState &) = delete;
    LiveState &operator=(const LiveState &) = delete;

private:
    State *state_;
};

struct State : std::enable_shared_from_this<State> {
    BulkInputs inputs;
    double threshold = 0.0;
    int32_t scorer = 0;
    PrefixParams prefix;

    // The rows' geometry for the query blocks (rows are query indices).
    MatrixRows rows;
    std::vector<uint64_t> order;

    // Workers claim items: a unit of `unit` rows, or one column range of it
    // when `split` cuts the units.
    std::atomic<uint64_t> next_item{0};
    uint64_t unit = 1;
    ColumnSplit split;
    RangeTurns turns;
    uint64_t n_items = 0;
    std::atomic<uint64_t> workers_remaining{0};
    bool finished = false;  // under sync.mutex: the last worker has left
    // Items whose pairs were all scored and whose events are all in the
    // queue (a cut unit's range counts once its turn put them there).  Read
    // once the workers are joined: `n_items` of them means every pair was
    // scored, wherever each worker's loop stood when it was stopped.
    std::atomic<uint64_t> items_out{0};
    // Taken from the queue by iterating threads that have not yet put them
    // in `ready` (each waits for the interpreter lock): added under the
    // queue's lock as they leave the queue, taken back under the
    // interpreter lock.  No thread ends the iteration while any are in
    // hand; the exit's end counts the hits as missing and gives the cells
    // to the bar.
    struct InHand {
        std::atomic<uint64_t> events{0};
        std::atomic<uint64_t> hits{0};
        std::atomic<uint64_t> cells{0};
    } in_hand;
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    std::unique_ptr<ThresholdSync> sync;
    Safe<> progress;  // the bar until it is closed, or empty
    bool has_progress = false;  // a bar was made: workers push progress events

    WorkerError error;           // the first worker error
    bool error_reported = false;  // raised once by __next__ (interpreter lock)

    // Under the interpreter lock: the events taken from the queue (at most a
    // batch per iterating thread), handed out from `ready_pos` on.
    std::vector<ThresholdEvent> ready;
    size_t ready_pos = 0;

    // Under the interpreter lock: the iteration has ended (its StopIteration
    // or its workers' error given, an interrupt out of __next__, the exit
    // hook, the collector's finalizer).  The bar is closed; every later
    // __next__ raises StopIteration (after a worker's error not yet raised),
    // or RuntimeError when `cut_short`, in a forked child too.
    bool ended = false;
    // Ended by the interpreter's exit with a hit not handed out or a pair
    // not scored: the results so far would look complete, so it is an error.
    bool cut_short = false;

    // Under the interpreter lock: stamped just before the workers start.
    // Until then the State is still being made, by the call's own Python
    // code (its bar's factory, its inputs' iterator), and nothing that walks
    // the live States touches it.  In a child forked since (ForkStamp) none
    // of the workers exist, the locks and condition variables may be held or
    // waited on by threads that are gone, and the bar and the inputs are the
    // parent's.  Such a State is kept as it is, for good (`forever`): never
    // joined, woken, closed or freed, and none of its Python objects is
    // called, released or shown to the collector there.
    ForkStamp workers_start;
    bool inherited() const noexcept { return workers_start.inherited(); }
    std::shared_ptr<State> forever;
    // Last: made once the rest is, and out of the live set before the rest
    // is destroyed.
    LiveState live{this};
};

// The handle behind `_ThresholdIterator`: move-only; an empty handle does
// nothing.  Needs the interpreter lock to be destroyed.
class ThresholdIterator {
public:
    ThresholdIterator() = default;
    explicit ThresholdIterator(std::shared_ptr<State> state) : state_(std::move(state)) {}
    ThresholdIterator(ThresholdIterator &&other) noexcept = default;
    ThresholdIterator &operator=(ThresholdIterator &&other) noexcept;
    ThresholdIterator(const ThresholdIterator &) = delete;
    ThresholdIterator &operator=(const ThresholdIterator &) = delete;
    ~ThresholdIterator() { shut_down(); }

    // Stop, wake and join every worker, close a bar still held (keeping a
    // pending Python error as it was), release the State.  Never raises.
    void shut_down() noexcept;

    State *state() const { return state_.get(); }

private:
    std::shared_ptr<State> state_;
};

}  // namespace cdist_threshold

QV_NAMESPACE_END
