// Argument errors shared by the preparing functions of the prepared score
// objects.
#pragma once

#include "core/config.hpp"

QV_NAMESPACE_BEGIN

// ValueError of the preparers that take linear gaps only, given unequal gap
// open and gap extend scores.
[[noreturn]] void raise_linear_gaps_required();

QV_NAMESPACE_END
