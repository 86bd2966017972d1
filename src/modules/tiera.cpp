// _tiera: the AVX-512F/BW/VL build.
#include "backends/tiera.hpp"
#include "module/tier_entry.hpp"

QV_DEFINE_MODULE(_tiera, "x86 AVX-512F/BW/VL alignment backend.")
