// Checks of the 1024-symbol form of the striped local linear kernel, run
// with the build's vector operations and with emulated ones.
#pragma once

#include "striped_kernel_cases.hpp"

namespace striped_1024_cases {

using namespace quorvan;
using striped_cases::hand_built_state;
using striped_cases::random_symbols;
using striped_cases::scalar_local_score;

template <class T, template <class> class Ops>
int64_t run_1024(const std::vector<uint8_t> &q, const std::vector<uint8_t> &t, int64_t match,
                 int64_t mismatch, int64_t gap) {
    constexpr std::size_t lanes = Ops<T>::lanes;
    auto st = hand_built_state<T, lanes>(q, t, T(match), T(mismatch), T(gap),
                                         T(std::min<int64_t>(mismatch, 0)));
    const int64_t direct = farrar_local_linear_kernel_1024<T, Ops>(st);
    // The general kernel hands such a state over and returns its result.
    EXPECT_EQ((farrar_local_linear_kernel<T, Ops>(st)), direct);
    return direct;
}

template <class T, template <class> class Ops>
void check_1024(uint64_t seed) {
    std::mt19937_64 rng(seed);
    // Three removed symbols: the vertical gap of three enters a lane from
    // the one before it and runs on past its first segment.
    const auto q = random_symbols(rng, 1024, 4);
    std::vector<uint8_t> t;
    for (size_t p = 0; p < q.size(); ++p)
        if (p < 31 || p > 33) t.push_back(q[p]);
    EXPECT_EQ((run_1024<T, Ops>(q, t, 2, -1, -1)), 2039);
    EXPECT_EQ((run_1024<T, Ops>(q, q, 2, -1, -1)), 2048);

    struct P { int64_t match, mismatch, gap; };
    for (const P p : {P{2, -1, -1}, P{1, -2, -3}, P{3, -1, 0}, P{2, 1, -1}, P{1, -1, -5}}) {
        for (int rep = 0; rep < 3; ++rep) {
            // Targets cut from the query with random edits, and unrelated ones.
            std::vector<uint8_t> target;
            if (rep == 2) {
                target = random_symbols(rng, 1 + rng() % 200, 4);
            } else {
                const size_t from = rng() % 900, len = 1 + rng() % 120;
                for (size_t k = from; k < std::min<size_t>(1024, from + len); ++k) {
                    if (rng() % 9 == 0) continue;
                    target.push_back(rng() % 11 == 0 ? uint8_t('A' + rng() % 4) : q[k]);
                }
                if (target.empty()) target.push_back('A');
            }
            EXPECT_EQ((run_1024<T, Ops>(q, target, p.match, p.mismatch, p.gap)),
                      scalar_local_score(q, target, p.match, p.mismatch, p.gap))
                << "lanes " << Ops<T>::lanes << " params " << p.match << "/" << p.mismatch
                << "/" << p.gap;
        }
    }

    // A known score and an empty target.
    auto st = hand_built_state<T, Ops<T>::lanes>(q, t, T(2), T(-1), T(-1), T(-1));
    st.known = true;
    st.known_score = 5;
    EXPECT_EQ((farrar_local_linear_kernel_1024<T, Ops>(st)), 5);
    st.known = false;
    st.column_offsets.clear();
    EXPECT_EQ((farrar_local_linear_kernel_1024<T, Ops>(st)), 0);
}

}  // namespace striped_1024_cases
