// Worker counts, error capture, signal checks and progress calls of the bulk
// comparisons.
#include "cdist_runtime/workers.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <new>
#include <thread>

QV_NAMESPACE_BEGIN

uint64_t worker_count(uint64_t cpu_count, uint64_t rows) {
    // hardware_concurrency may report 0, which leaves the cap at 64; for example, with cpu_count
    // 1000, 10 rows and 8 hardware threads the cap is 64 and the count is min(1000, 10, 64) = 10.
    const uint64_t hardware = std::thread::hardware_concurrency();
    const uint64_t cap = std::max<uint64_t>(64, 4 * hardware);
    return std::max<uint64_t>(1, std::min({cpu_count, rows, cap}));
}

namespace bulk_split {
namespace {
// A column width set by the tests; 0 keeps the normal rule.
std::atomic<uint64_t> width{0};
}
void force_width(uint64_t w) { width.store(w); }
uint64_t forced_width() {
#ifdef QV_TEST_HOOKS
    return width.load(std::memory_order_relaxed);
#else
    return 0;
#endif
}
}  // namespace bulk_split

ColumnSplit split_columns(uint64_t n_units, uint64_t workers, uint64_t n_t) {
    ColumnSplit s;
    // The default split is one range of unbounded width, so each unit is one item.
    if (workers <= 1 || n_units == 0 || n_t == 0) return s;
    if (const uint64_t forced = bulk_split::forced_width()) {
        s.width = forced;
        // Ceiling division: n_t 5000 with a forced width 2048 gives 3 ranges.
        s.ranges = std::max<uint64_t>(1, (n_t + forced - 1) / forced);
        return s;
    }
    constexpr uint64_t kRounds = 4;
    // Example: 8 workers, 4 units, 100000 targets: 4 < 32, so wanted = ceil(32 / 4) = 8, width =
    // 12500 rounds up to 12544, and ranges = ceil(100000 / 12544) = 8.
    if (n_units >= kRounds * workers) return s;
    const uint64_t wanted = (kRounds * workers + n_units - 1) / n_units;
    uint64_t width = (n_t + wanted - 1) / wanted;
    width = std::max(kMinRangeColumns, (width + 63) / 64 * 64);
    const uint64_t ranges = (n_t + width - 1) / width;
    // Few targets fit one range (n_t 2000 against width 2048), and a single range is no split.
    if (ranges <= 1) return s;
    s.width = width;
    s.ranges = ranges;
    return s;
}

uint64_t bulk_worker_count(uint64_t cpu_count, uint64_t n_q, uint64_t n_t) {
    const uint64_t forced = bulk_split::forced_width();
    const uint64_t width = forced ? forced : kMinRangeColumns;
    // No queries means no ranges, and worker_count still returns at least 1; n_q 2 with 10000
    // targets counts 5 ranges, so 5 rows' worth of workers.
    const uint64_t ranges = n_q == 0 ? 0 : (n_t + width - 1) / width;
    return worker_count(cpu_count, std::max(n_q, ranges));
}

namespace bulk_fault {
namespace {
std::atomic<int> armed_kind{off};
std::atomic<uint64_t> armed_at{0};
std::atomic<uint64_t> seen{0};

// True exactly once: at the n-th event of the armed kind.
bool fires(Kind kind) {
#ifdef QV_TEST_HOOKS
    if (armed_kind.load(std::memory_order_relaxed) != kind) return false;
    const uint64_t n = armed_at.load();
    // fetch_add returns the count before this event, so only the n-th event matches; n of 0 never
    // fires.
    return n != 0 && seen.fetch_add(1) + 1 == n;
#else
    (void)kind;
    return false;
#endif
}
}  // namespace

void arm(Kind kind, uint64_t n) {
    // Disarmed while the counters reset, so fires sees off until the new kind is stored last.
    armed_kind.store(off);
    seen.store(0);
    armed_at.store(n);
    armed_kind.store(kind);
}

void at_row() {
    if (fires(row)) throw std::bad_alloc();
}

bool thread_start_fails() { return fires(thread_start); }

namespace {
std::atomic<uint64_t> leave_delay_ms{0};
std::atomic<uint64_t> last_claim_delay_ms{0};
}  // namespace

void delay_leaving(uint64_t milliseconds) { leave_delay_ms.store(milliseconds); }

void before_leaving() {
#ifdef QV_TEST_HOOKS
    if (const uint64_t ms = leave_delay_ms.load(std::memory_order_relaxed))
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
#endif
}

void delay_last_claim(uint64_t milliseconds) { last_claim_delay_ms.store(milliseconds); }

#ifdef QV_TEST_HOOKS
void before_claim(const std::atomic<uint64_t> &next_item, uint64_t n_items,
                  const std::atomic<bool> &stop) {
    const uint64_t ms = last_claim_delay_ms.load(std::memory_order_relaxed);
    // Only a worker arriving after every item is claimed is delayed.
    if (!ms || next_item.load(std::memory_order_relaxed) < n_items) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Sleeping in 1 ms steps lets a stop end the wait within about a millisecond.
    while (!stop.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
#endif

}  // namespace bulk_fault

void WorkerError::record_current() noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the first error of a call is kept; later ones are dropped.
    if (kind_ != 0) return;
    try {
        // Rethrowing the exception being handled classifies it, so this must run inside a catch
        // block.
        throw;
    } catch (const std::bad_alloc &) {
        kind_ = 1;
    } catch (const std::exception &e) {
        kind_ = 2;
        // Copying the message can itself fail; the error stays recorded with an empty message and
        // raise falls back to the generic text.
        try {
            message_ = e.what();
        } catch (...) {
        }
    } catch (...) {
        kind_ = 2;
    }
}

bool WorkerError::any() const noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    return kind_ != 0;
}

void WorkerError::raise() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (kind_ == 1) {
        PyErr_NoMemory();
    } else {
        PyErr_SetString(PyExc_RuntimeError,
                        message_.empty() ? "a worker thread failed" : message_.c_str());
    }
    throw nanobind::python_error();
}

// An exception's traceback holds frames and their locals.
PendingPythonError::~PendingPythonError() { let_go(exc_); }

void PendingPythonError::take() noexcept {
    PyObject *exc = PyErr_GetRaisedException();
    // The first exception is kept; a later one is taken off the thread and released.
    if (exc_) {
        let_go(exc);
        return;
    }
    exc_ = exc;
}

void PendingPythonError::raise() {
    // Ownership of the exception passes back to the interpreter, leaving this object empty.
    PyErr_SetRaisedException(exc_);
    exc_ = nullptr;
    throw nanobind::python_error();
}

bool CallerSignals::poll() {
    if (pending_.any()) return true;
    // Only every kCallsPerClock-th call reads the clock.
    if (++calls_ < kCallsPerClock) return false;
    calls_ = 0;
    return check_if_due();
}

bool CallerSignals::poll_waiting() {
    if (pending_.any()) return true;
    return check_if_due();
}

bool CallerSignals::check_if_due() {
    const auto now = std::chrono::steady_clock::now();
    // The next due time moves only when a check actually runs.
    if (now < next_) return false;
    next_ = now + kInterval;
    // The signal check needs the interpreter lock, taken back for the check only.
    LockReleased::Relock locked(lock_);
    // A signal handler is Python code.
    if (py::check_signals() != 0) {
        pending_.take();
        stop_.store(true);
        return true;
    }
    return false;
}

Safe<> create_bar(nanobind::handle factory, uint64_t total) {
    namespace nb = nanobind;
    if (factory.is_none()) return Safe<>();
    nb::object amount = nb::steal(PyLong_FromUnsignedLongLong(total));
    nb::object kwargs = nb::steal(PyDict_New());
    if (!amount.is_valid() || !kwargs.is_valid() ||
        PyDict_SetItemString(kwargs.ptr(), "total", amount.ptr()) != 0)
        throw nb::python_error();
    nb::object empty = nb::steal(PyTuple_New(0));
    if (!empty.is_valid()) throw nb::python_error();
    Safe<> bar = nb::steal(py::call(factory.ptr(), empty.ptr(), kwargs.ptr()));
    if (!bar.is_valid()) throw nb::python_error();
    // A factory that returns None means no bar, the same as a None factory.
    if (bar.is_none()) return Safe<>();
    return bar;
}

void close_bar(nanobind::handle bar) {
    PyObject *result = py::call_method(bar.ptr(), "close");
    if (!result) throw nanobind::python_error();
    let_go(result);
}

void progress_update(PyObject *bar, uint64_t weight, PendingPythonError &pending) noexcept {
    PyObject *amount = PyLong_FromUnsignedLongLong(weight);
    PyObject *result = nullptr;
    if (amount) {
        // The method name is interned once and reused by every later update.
        static PyObject *name = PyUnicode_InternFromString("update");
        if (name)
            result = py::call_method(bar, name, amount);
        Py_DECREF(amount);
    }
    // A failed update, or a failure to build its argument, leaves a Python error that pending
    // takes.
    if (result)
        let_go(result);
    else
        pending.take();
}

QV_NAMESPACE_END
