// The prepared score classes: one kernel state of the width chosen at
// preparation, kept between scoring calls.  Each is a tagged union of its
// state type over the four score types with a one-byte index (0 to 3 for
// widths 8 to 64, 255 for valueless).
//
// Lifecycle contract the binding layer's instance hooks rely on: the
// destructor accepts every state an object can be in (built, moved-from,
// valueless); a move hands every buffer over and leaves the source a valid
// object of the same width that owns nothing; neither throws.  Valueless is
// never the result of a completed operation: it exists while a copy is being
// made and as the result of moving or copying a valueless object.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/config.hpp"
#include "farrar/kernels/affine_state.hpp"
#include "farrar/kernels/linear_state.hpp"

QV_NAMESPACE_BEGIN

namespace farrar_fixed_kernel::detail {

// What a scoring call on a valueless object raises (RuntimeError through
// the binding layer), with the text of a valueless std::variant.
struct ValuelessStateAccess : std::bad_variant_access {
    const char *what() const noexcept override { return "std::visit: variant is valueless"; }
};

template <class T>
inline constexpr uint8_t score_width_index =
    std::is_same_v<T, int8_t> ? 0 : std::is_same_v<T, int16_t> ? 1
                                  : std::is_same_v<T, int32_t> ? 2 : 3;

struct valueless_t {
    explicit valueless_t() = default;
};

template <template <class> class State, template <class> class Ops>
class WidthTaggedState {
  public:
    static constexpr uint8_t valueless = 255;

    // Value-initialised: index 0 with an empty 8-bit state, so a builder
    // always starts from a destructible object.
    WidthTaggedState() noexcept : index_(0) { ::new (&storage_.s8) State<int8_t>(); }

    // An object holding no state, as moving or copying a valueless object
    // leaves one.  Nothing reads its storage; it is zeroed all the same, so
    // that a sanitized build's optimiser sees no move from it read
    // uninitialised bytes.
    explicit WidthTaggedState(valueless_t) noexcept : index_(valueless) {
        std::memset(static_cast<void *>(&storage_), 0, sizeof storage_);
    }

    // gcc 12 inlines this into a std::optional's destructor after a move
    // into it and loses track of the store to index_ the move constructor
    // makes, then warns that index_ may be read uninitialised.  Every
    // constructor sets index_ before anything else can run.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
    ~WidthTaggedState() {
        if (index_ != valueless)
            reset();
    }
#pragma GCC diagnostic pop

    // Takes over the source's vectors; scalars and the symbol map are
    // copied, so the source keeps its index and describes buffers it no
    // longer has.  A moved-from object may only be destroyed.
    WidthTaggedState(WidthTaggedState &&other) noexcept : index_(valueless) {
        if (other.index_ == valueless)
            return;
        other.visit_live([this](auto &state) {
            using S = std::remove_reference_t<decltype(state)>;
            ::new (static_cast<void *>(&this->slot<S>())) S(std::move(state));
        });
        index_ = other.index_;
    }

    // Deep copy: every buffer allocated anew (aligned ones again 64-byte
    // aligned).  The copy is valueless until the last member is copied, so
    // a failing allocation leaves nothing behind and propagates.
    WidthTaggedState(const WidthTaggedState &other) : index_(valueless) {
        if (other.index_ == valueless)
            return;
        other.visit_live([this](const auto &state) {
            using S = std::remove_cv_t<std::remove_reference_t<decltype(state)>>;
            ::new (static_cast<void *>(&this->slot<S>())) S(state);
        });
        index_ = other.index_;
    }

    WidthTaggedState &operator=(const WidthTaggedState &) = delete;
    WidthTaggedState &operator=(WidthTaggedState &&) = delete;

    uint8_t index() const noexcept { return index_; }
    bool is_valueless() const noexcept { return index_ == valueless; }

    // Puts a freshly built state in: the same width is move-assigned (the
    // old buffers go as the new ones come); another width destroys the held
    // state first.  Never leaves the object valueless.
    template <class T>
    void assign(State<T> &&state) noexcept {
        constexpr uint8_t index = score_width_index<T>;
        if (index_ == index) {
            slot<State<T>>() = std::move(state);
            return;
        }
        if (index_ != valueless)
            reset();
        ::new (static_cast<void *>(&slot<State<T>>())) State<T>(std::move(state));
        index_ = index;
    }

    template <class T>
    State<T> &get() {
        if (index_ != score_width_index<T>)
            throw std::bad_variant_access();
        return slot<State<T>>();
    }
    template <class T>
    const State<T> &get() const {
        return const_cast<WidthTaggedState *>(this)->get<T>();
    }

    // Calls f with the live state; a valueless object raises
    // ValuelessStateAccess.
    template <class F>
    decltype(auto) visit(F &&f) {
        if (index_ == valueless)
            throw ValuelessStateAccess();
        return visit_live(std::forward<F>(f));
    }
    template <class F>
    decltype(auto) visit(F &&f) const {
        if (index_ == valueless)
            throw ValuelessStateAccess();
        return visit_live(std::forward<F>(f));
    }

  private:
    // Destroys the live state without changing the index.  Precondition:
    // index 0 to 3.  The caller constructs the next state and sets the index
    // before the object is used or destroyed.
    void reset() noexcept {
        visit_live([](auto &state) {
            using S = std::remove_reference_t<decltype(state)>;
            state.~S();
        });
    }

    union Storage {
        Storage() noexcept {}
        ~Storage() {}
        State<int8_t> s8;
        State<int16_t> s16;
        State<int32_t> s32;
        State<int64_t> s64;
    };

    template <class S>
    S &slot() noexcept {
        if constexpr (std::is_same_v<S, State<int8_t>>) return storage_.s8;
        else if constexpr (std::is_same_v<S, State<int16_t>>) return storage_.s16;
        else if constexpr (std::is_same_v<S, State<int32_t>>) return storage_.s32;
        else return storage_.s64;
    }

    template <class F>
    decltype(auto) visit_live(F &&f) {
        switch (index_) {
            case 0: return f(storage_.s8);
            case 1: return f(storage_.s16);
            case 2: return f(storage_.s32);
            default: return f(storage_.s64);
        }
    }
    template <class F>
    decltype(auto) visit_live(F &&f) const {
        switch (index_) {
            case 0: return f(storage_.s8);
            case 1: return f(storage_.s16);
            case 2: return f(storage_.s32);
            default: return f(storage_.s64);
        }
    }

    Storage storage_;
    uint8_t index_;
};

// The four classes.  The vector operations of the build are a parameter so
// that each build's objects are distinct types with its own lane layout.
template <template <class> class Ops>
using PreparedScore = WidthTaggedState<FarrarLinearState, Ops>;

template <template <class> class Ops>
using PreparedAffineScore = WidthTaggedState<FarrarAffineState, Ops>;

template <template <class> class Ops>
using PreparedScoreBatch = WidthTaggedState<FarrarLinearBatchState, Ops>;

template <template <class> class Ops>
using PreparedAffineScoreBatch = WidthTaggedState<FarrarAffineBatchState, Ops>;

}  // namespace farrar_fixed_kernel::detail

QV_NAMESPACE_END
