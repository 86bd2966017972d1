// The entry of each bulk comparison (cdist, cdist_above_threshold,
// cdist_top_k).  The SIMD tiers register the function itself; the portable
// tier, which offers no bulk comparisons, registers in its place a function
// of the same parameters that converts the arguments and resolves the
// scorer, then refuses the call.
#pragma once

#include <nanobind/nanobind.h>

#include <string>
#include <tuple>

#include "cdist_runtime/snapshot.hpp"
#include "core/config.hpp"
#include "module/arg_blocks.hpp"
#include "module/runtime.hpp"

QV_NAMESPACE_BEGIN

// run takes list B's arguments, the scorer third; unknown_scorer is the
// message of a scorer the registry does not know.
template <Args B, class R, class... Params>
void def_bulk_row(nb::module_ &m, const char *name, const char *unknown_scorer,
                  R (*run)(Params...)) {
    if constexpr (kPortableTier) {
        def_row<B>(m, name,
                   [unknown_scorer,
                    message = std::string(name) +
                              " is not implemented for this backend; use a SIMD-capable "
                              "backend (any non-generic)."](Params... args) {
                       resolve_scorer(std::get<2>(std::forward_as_tuple(args...)),
                                      unknown_scorer);
                       raise_not_implemented_error(message.c_str());
                   });
    } else {
        // Every place where the call takes the interpreter lock back or runs
        // Python code parks a thread ended by the finalizing interpreter
        // (module/gil.hpp).  This is only a last net, for a place that does
        // not, before the binding layer's catch-all would abort the process.
        def_row<B>(m, name, [run](Params... args) -> R {
            return exit_safe([&]() -> R { return run(std::forward<Params>(args)...); });
        });
    }
}

QV_NAMESPACE_END
