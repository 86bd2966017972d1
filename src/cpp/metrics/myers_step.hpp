// The word steps that the scalar bit-parallel edit distances share: one word
// of a multi-word addition, and the horizontal and vertical deltas of one
// word of Myers' column in Hyyro's form once its D0 is known.
#pragma once

#include <cstdint>

#include "core/config.hpp"

QV_NAMESPACE_BEGIN

// One word of a multi-word sum a + b: a + b + carry, carry (0 or 1) becoming
// the carry out of the word.
inline uint64_t add_carrying(uint64_t a, uint64_t b, uint64_t &carry) {
    uint64_t sum = a + b;
    const uint64_t c1 = sum < a;
    sum += carry;
    carry = c1 | (sum < carry);
    return sum;
}

// Per word of a column, given D0:
//   HP = VN | ~(D0 | VP),  HN = VP & D0
//   HPs = (HP << 1) | hp_in,  VP = ((HN << 1) | hn_in) | ~(D0 | HPs),  VN = D0 & HPs
// hp_in and hn_in are the top bits of HP and HN of the word below; the 1
// under the first word makes the top row count, so the distance is global.
// One object per target symbol, stepped through the words bottom up; hp and
// hn stay those of the last word stepped, unshifted.
struct MyersDeltas {
    // This member order keeps GCC 12's register choice in the word loops
    // as it is with the step written out (another order spills a carry).
    uint64_t hn_in = 0, hp_in = 1;
    uint64_t hp = 0, hn = 0;

    void step(uint64_t d0, uint64_t &vp, uint64_t &vn) {
        hp = vn | ~(d0 | vp);
        hn = vp & d0;
        const uint64_t hps = (hp << 1) | hp_in;
        const uint64_t hns = (hn << 1) | hn_in;
        hp_in = hp >> 63;
        hn_in = hn >> 63;
        vp = hns | ~(d0 | hps);
        vn = d0 & hps;
    }
};

QV_NAMESPACE_END
