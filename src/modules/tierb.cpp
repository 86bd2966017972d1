// _tierb: the AVX10.1/256 build (256-bit EVEX vectors).
#include "backends/tierb.hpp"

// The test build (CMake option QUORVAN_TIERB_ISA_TESTING) counts the
// AVX10.1/256 clause of the processor check as met, so its kernels run on
// processors with AVX-512F/BW/VL that do not report AVX10.1; everything else
// is the faithful build's code.  It keeps its types in a binding domain of
// its own, so it loads beside the faithful module.
#ifdef QV_TIERB_ISA_TESTING
#define QV_WAIVED_FEATURES kFeatureAvx10_1_256
#define QV_BINDING_DOMAIN "quorvan_tierb_isa_testing"
#endif

#include "module/tier_entry.hpp"

QV_DEFINE_MODULE(_tierb, "x86 AVX10.1 256-bit alignment backend.")
