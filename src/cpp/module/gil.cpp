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
// In a child holding what calls and iterations of its parent held (their
// bars, inputs and whatever those refer to stay alive here on purpose).
std::atomic<bool> inherited_calls{false};

// Whether the exit watch (note_thread_start) was found missing when the
// exit began: the threads that later exit handlers start go unseen then.
std::atomic<bool> unwatched_exit{false};

// Runs after the interpreter has finalized, before the binding layer's own
// exit function (registered earlier, called later), single-threaded.
void quiet_exit_report() {
    if (parked.load() || threads_at_exit.load() || forked_from_threads.load() ||
        inherited_calls.load() || unwatched_exit.load())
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

// The event that watch_thread_starts raises to see whether its hook is in.
constexpr char kWatchProbe[] = "quorvan._exit_watch";
std::atomic<bool> watch_tried{false};
std::atomic<bool> watch_heard{false};

// Audit events once the exit has begun (the hook goes in then): the threads
// started by an exit handler that runs after the module's hook, or by a
// thread it wakes; and the watch's own probe.
int note_thread_start(const char *event, PyObject *, void *) {
    static constexpr char kStart[] = "_thread.start_";
    if (std::strncmp(event, kStart, sizeof kStart - 1) == 0)
        threads_at_exit.store(true);
    else if (std::strcmp(event, kWatchProbe) == 0)
        watch_heard.store(true);
    return 0;
}

// Puts the watch in when the exit begins, not at load: an audit hook costs
// every audited operation of the process (id(), sys._getframe(), exec, ...)
// for as long as it is in.  A script's hook may refuse it by then (as
// sandboxing hooks do), and CPython drops a refusal that is a RuntimeError
// without a word, so the probe event says whether the hook really went in:
// the C hooks hear an event before the script's Python ones, which may
// refuse the probe too.  Without the watch the leak report stays silent.
void watch_thread_starts() noexcept {
    // Both calls run the script's hooks, Python code.
    if (exit_safe([] { return PySys_AddAuditHook(note_thread_start, nullptr); }) != 0)
        py::clear_error();
    if (exit_safe([] { return PySys_Audit(kWatchProbe, nullptr); }) != 0) py::clear_error();
    if (!watch_heard.load()) unwatched_exit.store(true);
}
}  // namespace

// Once per build of the module, however often it is loaded: the slots of
// Py_AtExit are few and a fork handler runs at every fork.
void register_exit_report() noexcept {
    static const bool registered[] = {
        Py_AtExit(quiet_exit_report) == 0,
        pthread_atfork(before_fork, nullptr, in_forked_child) == 0,
    };
    (void)registered;
}

void note_inherited_calls() noexcept { inherited_calls.store(true); }

void note_interpreter_exit() noexcept {
    exiting_thread.store(std::this_thread::get_id());
    process_edges::exit_began.store(true);
    // Once per build, however many of its modules' exit hooks call this.
    if (!watch_tried.exchange(true)) watch_thread_starts();
    // A thread that an exit handler starts after this holds what it makes
    // on purpose too (note_thread_start); one that runs already is seen
    // here.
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
