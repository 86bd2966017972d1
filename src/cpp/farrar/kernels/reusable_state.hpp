// A thread's reusable kernel state: the one-pair drivers rebuild it in place
// on every call, so the profile, the column offsets and the work columns are
// allocated once per thread instead of once per call.
#pragma once

#include <cstddef>
#include <optional>

#include "core/config.hpp"

QV_NAMESPACE_BEGIN

// Buffers above this many bytes are given back when a call ends, so one huge
// pair does not pin its memory to the thread for good.
inline constexpr std::size_t kRetainedStateBytes = std::size_t(4) << 20;

template <class State>
std::size_t retained_state_bytes(const State &state) {
    using T = typename decltype(state.profile)::value_type;
    return (state.profile.capacity() + state.h_prev.capacity() + state.h_cur.capacity() +
            state.e.capacity()) * sizeof(T) +
           state.column_offsets.capacity() * sizeof(state.column_offsets[0]);
}

// Holds the thread's state of type State for one call, or a private one when
// the thread's is already held further up the stack.  The drivers run no
// Python code while they hold a lease, so that never happens today; the
// check keeps a future caller that does from scoring with a clobbered state.
template <class State>
class StateLease {
public:
    StateLease() : shared_(!busy()) {
        if (shared_)
            busy() = true;
        else
            own_.emplace();
    }
    ~StateLease() {
        if (!shared_)
            return;
        if (retained_state_bytes(slot()) > kRetainedStateBytes)
            slot() = State();
        busy() = false;
    }
    StateLease(const StateLease &) = delete;
    StateLease &operator=(const StateLease &) = delete;

    State &get() { return shared_ ? slot() : *own_; }

private:
    static State &slot() {
        thread_local State state;
        return state;
    }
    static bool &busy() {
        thread_local bool held = false;
        return held;
    }

    bool shared_;
    std::optional<State> own_;
};

QV_NAMESPACE_END
