// Parking a thread that the finalizing interpreter would end.
#include "module/gil.hpp"

#include <unistd.h>

QV_NAMESPACE_BEGIN

namespace {
// The innermost StopAtExit of this thread.
thread_local StopAtExit *t_innermost = nullptr;
}  // namespace

StopAtExit::StopAtExit(std::atomic<bool> &stop) noexcept : stop_(stop), outer_(t_innermost) {
    t_innermost = this;
}

StopAtExit::~StopAtExit() { t_innermost = outer_; }

void park_at_interpreter_exit() noexcept {
    for (StopAtExit *s = t_innermost; s; s = s->outer_) s->stop_.store(true);
    // The stack stays as it is, so whatever the workers still touch stays
    // valid until the process ends.
    for (;;) pause();
}

QV_NAMESPACE_END
