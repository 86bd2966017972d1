// Parking a thread that the finalizing interpreter would end.
#include "module/gil.hpp"

#include <unistd.h>

#include <thread>

QV_NAMESPACE_BEGIN

namespace {
// The innermost StopAtExit of this thread.
thread_local StopAtExit *t_innermost = nullptr;

std::atomic<bool> parked{false};
std::atomic<bool> threads_at_exit{false};
std::atomic<bool> exit_began{false};
std::atomic<std::thread::id> exiting_thread{};

// Runs after the interpreter has finalized, before the binding layer's own
// exit function (registered earlier, called later), single-threaded.
void quiet_exit_report() {
    if (parked.load() || threads_at_exit.load()) nanobind::set_leak_warnings(false);
}
}  // namespace

// Once per build of the module, however often it is loaded: the slots of
// Py_AtExit are few.
void register_exit_report() noexcept {
    static const bool registered = Py_AtExit(quiet_exit_report) == 0;
    (void)registered;
}

void note_interpreter_exit() noexcept {
    exiting_thread.store(std::this_thread::get_id());
    exit_began.store(true);
    PyThreadState *self = PyThreadState_Get();
    for (PyThreadState *t = PyInterpreterState_ThreadHead(self->interp); t;
         t = PyThreadState_Next(t))
        if (t != self) threads_at_exit.store(true);
}

bool exit_began_elsewhere() noexcept {
    return exit_began.load(std::memory_order_acquire) &&
           exiting_thread.load() != std::this_thread::get_id();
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
