// Parking a thread that the finalizing interpreter would end, the threads
// seen at the interpreter's exit, and the fork count.
#include "module/gil.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstring>
#include <thread>

QV_NAMESPACE_BEGIN

namespace process_edges {
std::atomic<bool> exit_began{false};
std::atomic<uint64_t> forks{0};
}  // namespace process_edges

namespace {
// The innermost StopAtExit of this thread.
thread_local StopAtExit *t_innermost = nullptr;

std::atomic<bool> parked{false};
std::atomic<bool> threads_at_exit{false};
std::atomic<std::thread::id> exiting_thread{};

// Set by the forking thread just before fork(): other Python threads exist.
std::atomic<bool> threads_at_fork{false};
// In a child forked while other Python threads ran: what they held stays
// alive here, unreachable.
std::atomic<bool> forked_from_threads{false};

// Runs after the interpreter has finalized, before the binding layer's own
// exit function (registered earlier, called later), single-threaded.
void quiet_exit_report() {
    if (parked.load() || threads_at_exit.load() || forked_from_threads.load())
        nanobind::set_leak_warnings(false);
}

// Whether a Python thread other than the calling one exists; the caller
// holds the interpreter lock.
bool other_python_threads() noexcept {
    PyThreadState *self = PyGILState_GetThisThreadState();
    if (!self) return false;
    for (PyThreadState *t = PyInterpreterState_ThreadHead(self->interp); t;
         t = PyThreadState_Next(t))
        if (t != self) return true;
    return false;
}

// The fork handlers.  Before: on the forking thread, which holds the
// interpreter lock when Python code forks (os.fork); a fork from a thread
// without it counts no threads.  In the child: one more fork, and only this
// thread.
void before_fork() {
    threads_at_fork.store(Py_IsInitialized() && PyGILState_Check() && other_python_threads());
}
void in_forked_child() {
    process_edges::forks.fetch_add(1);
    if (threads_at_fork.load()) forked_from_threads.store(true);
}

// Audit events of the threads started once the exit has begun (by an exit
// handler that runs after the module's hook, or by a thread it wakes).
// Until then an event costs one relaxed load.
int note_thread_start(const char *event, PyObject *, void *) {
    if (!process_edges::exit_began.load(std::memory_order_relaxed)) return 0;
    static constexpr char kStart[] = "_thread.start_";
    if (std::strncmp(event, kStart, sizeof kStart - 1) == 0) threads_at_exit.store(true);
    return 0;
}

// The watch goes in at load, while the script's own hooks are still those
// of its start: a hook that refuses new ones by the time the exit begins
// (as sandboxing hooks do) cannot turn it off then.  A refusal now is
// dropped: the report may then speak of what late threads hold.
bool watch_thread_starts() noexcept {
    // The script's hooks are Python code, told of the new one.
    const int added = exit_safe([] { return PySys_AddAuditHook(note_thread_start, nullptr); });
    if (added == 0 && !PyErr_Occurred()) return true;
    py::clear_error();
    return false;
}
}  // namespace

// Once per build of the module, however often it is loaded: the slots of
// Py_AtExit are few, a fork handler runs at every fork, and an audit hook
// sees every event for the rest of the process.
void register_exit_report() noexcept {
    static const bool registered[] = {
        Py_AtExit(quiet_exit_report) == 0,
        pthread_atfork(before_fork, nullptr, in_forked_child) == 0,
        watch_thread_starts(),
    };
    (void)registered;
}

void note_interpreter_exit() noexcept {
    exiting_thread.store(std::this_thread::get_id());
    process_edges::exit_began.store(true);
    // A thread that an exit handler starts after this holds what it makes
    // on purpose too (note_thread_start).
    if (other_python_threads()) threads_at_exit.store(true);
}

void forget_threads(std::vector<std::thread> &threads) noexcept {
    if (threads.empty()) return;
    // Moving the vector moves the handles without touching the threads.
    static_cast<void>(new std::vector<std::thread>(std::move(threads)));
    threads.clear();
}

bool not_the_exiting_thread() noexcept {
    return exiting_thread.load() != std::this_thread::get_id();
}

StopAtExit::StopAtExit(std::atomic<bool> &stop) noexcept : stop_(stop), outer_(t_innermost) {
    t_innermost = this;
}

StopAtExit::~StopAtExit() { t_innermost = outer_; }

void park_at_interpreter_exit() noexcept {
    parked.store(true);
    for (StopAtExit *s = t_innermost; s; s = s->outer_) s->stop_.store(true);
    // The stack stays as it is, so whatever the workers still touch stays
    // valid until the process ends.
    for (;;) pause();
}

QV_NAMESPACE_END
