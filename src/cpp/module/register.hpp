// The registration body run by each module's exec slot.
#pragma once

#include <nanobind/nanobind.h>

#include "core/config.hpp"

QV_NAMESPACE_BEGIN

void register_module(nanobind::module_ m, const char *doc);

QV_NAMESPACE_END
