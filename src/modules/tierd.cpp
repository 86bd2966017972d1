// _tierd: the portable build (no vector instructions, no processor check).
#include "backends/tierd.hpp"
#include "module/tier_entry.hpp"

QV_DEFINE_MODULE(_tierd, "64-bit TIERD Farrar alignment backend.")
