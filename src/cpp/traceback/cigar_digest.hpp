// The 64-bit fingerprint of a CIGAR text: FNV-1a steps with the 64-bit FNV
// prime from the library's own starting value, then the length mixed in.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/config.hpp"

QV_NAMESPACE_BEGIN

inline constexpr uint64_t kCigarDigestStart = 0x14650FB0739D0383ull;
inline constexpr uint64_t kCigarDigestPrime = 0x100000001B3ull;

// Arithmetic modulo 2^64; the empty text gives 0x44BD2BD473CCF799.
constexpr uint64_t cigar_digest(std::string_view text) {
    uint64_t h = kCigarDigestStart;
    for (const char c : text)
        h = (h ^ uint64_t(static_cast<unsigned char>(c))) * kCigarDigestPrime;
    return (h ^ uint64_t(text.size())) * kCigarDigestPrime;
}

static_assert(cigar_digest("") == 0x44BD2BD473CCF799ull);
static_assert(cigar_digest("3=") == 0x2F71705017ADCECFull);

QV_NAMESPACE_END
