// _tierc: the SSE4.1 build.
#include "backends/tierc.hpp"
#include "module/tier_entry.hpp"

QV_DEFINE_MODULE(_tierc, "x86 SSE4.1 alignment backend.")
