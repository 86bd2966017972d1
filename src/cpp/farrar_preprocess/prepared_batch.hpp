// One query and many targets on a single 8-bit symbol channel, so that one
// query profile serves every target of the batch.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <cstdint>
#include <vector>

#include "core/config.hpp"

QV_NAMESPACE_BEGIN

namespace nb = nanobind;

// Ids follow the pair channel: byte values on the bytes route, otherwise
// 0, 1, ... by first appearance over the query, then each target in order.
struct PreparedBatchInput {
    uint8_t width = 8;
    uint64_t alphabet_size = 0;
    // (query length + longest target length) x the largest absolute score.
    uint64_t score_bound = 0;
    // The caller's explicit width (0: automatic); kernels never run
    // narrower lanes than an explicit width.
    uint32_t width_floor = 0;
    std::vector<uint8_t> query;
    std::vector<std::vector<uint8_t>> targets;
};

// The buffer of a bytes object; a failure propagates as its Python error.
std::vector<uint8_t> copy_bytes(PyObject *bytes);

PreparedBatchInput prepare_batch(nb::handle query, nb::handle targets, int64_t match,
                                 int64_t mismatch, int64_t gap_open, int64_t gap_extend,
                                 uint32_t width);

QV_NAMESPACE_END
