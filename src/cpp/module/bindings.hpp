// Registrars of the module's Python functions, one per registration row.
// Each subsystem's binding source defines its own; register.cpp lists them in
// registration order.
#pragma once

#include <nanobind/nanobind.h>

#include "core/config.hpp"

QV_NAMESPACE_BEGIN

namespace nb = nanobind;

using Registrar = void (*)(nb::module_ &);

// Local alignment score of one pair.
void bind_smith_waterman_score(nb::module_ &m);
void bind_smith_waterman_farrar_score(nb::module_ &m);

// Metric functions for one pair and for one query against many targets.
void bind_levenshtein_score(nb::module_ &m);
void bind_levenshtein_normalized_score(nb::module_ &m);
void bind_levenshtein_scores(nb::module_ &m);
void bind_levenshtein_normalized_scores(nb::module_ &m);

QV_NAMESPACE_END
