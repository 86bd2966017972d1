// A query and a target as 8-bit channel ids for the striped kernels, with
// the kernel width chosen from the pair's score bound.
#pragma once

#include <nanobind/nanobind.h>

#include <cstdint>
#include <vector>

#include "core/config.hpp"
#include "farrar_preprocess/prepared_pair_data.hpp"

QV_NAMESPACE_BEGIN

namespace nb = nanobind;

// Classifies like `encode_pair`; the width follows the bound alone, because
// every channel id fits in 8 bits.  `width` 0 means automatic.
PreparedPair prepare_pair(nb::handle query, nb::handle target, int64_t match, int64_t mismatch,
                          int64_t gap_open, int64_t gap_extend, uint32_t width);

// The same into `pair`, reusing its id buffers.  With `count_bytes` false a
// bytes pair's distinct values are not counted (`alphabet_size` stays 0):
// the score roads never read it, since byte ids are the values themselves.
// Classification, errors and their order are those of prepare_pair.
void prepare_pair_into(PreparedPair &pair, nb::handle query, nb::handle target, int64_t match,
                       int64_t mismatch, int64_t gap_open, int64_t gap_extend, uint32_t width,
                       bool count_bytes);

// The thread's reusable pair for one score call, or a private one when the
// thread's is held further up the stack (the object encoder runs Python
// code, which may score another pair meanwhile).
class PairLease {
public:
    PairLease();
    ~PairLease();
    PairLease(const PairLease &) = delete;
    PairLease &operator=(const PairLease &) = delete;
    PreparedPair &get() { return *pair_; }

private:
    PreparedPair *pair_;
    bool shared_;
    PreparedPair own_;
};

QV_NAMESPACE_END
