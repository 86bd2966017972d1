// Symbol maps: one profile row per distinct target-side id.
#include "farrar/kernels/profile.hpp"

#include <algorithm>

// Gives each distinct byte of a sequence, or of every target of a batch, the next row number in
// order of first appearance; every map entry is first reset to kNoProfileRow, so bytes never seen
// stay marked absent and kernels can detect them.
QV_NAMESPACE_BEGIN

namespace {

// Numbers new bytes from alphabet.size(), so calls over successive targets share one numbering; a
// repeated byte keeps its first row, e.g. "ACA" maps A to 0 and C to 1.
void map_symbols(const uint8_t *sequence, uint64_t length, uint16_t *symbol_map,
                 std::vector<uint8_t> &alphabet) {
    for (uint64_t i = 0; i < length; ++i) {
        const uint8_t c = sequence[i];
        if (symbol_map[c] == kNoProfileRow) {
            symbol_map[c] = uint16_t(alphabet.size());
            alphabet.push_back(c);
        }
    }
}

}  // namespace

std::vector<uint8_t> build_symbol_map(const uint8_t *sequence, uint64_t length,
                                      uint16_t *symbol_map) {
    std::fill_n(symbol_map, kSymbolMapSize, kNoProfileRow);
    std::vector<uint8_t> alphabet;
    // At most 256 distinct bytes exist, so the reserve is capped there.
    if (length != 0)
        alphabet.reserve(std::min<uint64_t>(length, kSymbolMapSize));
    map_symbols(sequence, length, symbol_map, alphabet);
    return alphabet;
}

uint64_t fill_symbol_map(const uint8_t *sequence, uint64_t length, uint16_t *symbol_map,
                         uint8_t *alphabet) {
    std::fill_n(symbol_map, kSymbolMapSize, kNoProfileRow);
    uint64_t rows = 0;
    for (uint64_t i = 0; i < length; ++i) {
        const uint8_t c = sequence[i];
        if (symbol_map[c] == kNoProfileRow) {
            symbol_map[c] = uint16_t(rows);
            // Each byte value is new only once, so rows stays at most 256, the size `alphabet`
            // must have.
            alphabet[rows++] = c;
        }
    }
    return rows;
}

std::vector<uint8_t> build_batch_symbol_map(const std::vector<std::vector<uint8_t>> &targets,
                                            uint16_t *symbol_map) {
    std::fill_n(symbol_map, kSymbolMapSize, kNoProfileRow);
    std::vector<uint8_t> alphabet;
    alphabet.reserve(kSymbolMapSize);
    for (const std::vector<uint8_t> &target : targets)
        map_symbols(target.data(), target.size(), symbol_map, alphabet);
    return alphabet;
}

QV_NAMESPACE_END
