// Random symbol sequences for the kernel tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace test_inputs {

// n symbols drawn from the first `alphabet` capital letters.
inline std::vector<uint8_t> random_symbols(std::mt19937_64 &rng, size_t n, int alphabet) {
    std::vector<uint8_t> v(n);
    for (auto &c : v) c = uint8_t('A' + rng() % alphabet);
    return v;
}

}  // namespace test_inputs
