/*
 * Tests score_on_local_lanes with a fake kernel whose lanes overflow below a chosen bit count.
 * Checked runs start at the first width and double, the trusted width runs last without a check,
 * and the returned score is the width of the run that finished. A width of 12 raises the caller's
 * message before any kernel runs.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "farrar/kernels/lane_width.hpp"

using namespace quorvan;

namespace {

// A kernel whose lanes hold a score only from `holds` bits on: each run
// records its width and whether it was checked.
struct LaneRun {
    uint32_t width;
    bool checked;
};

template <class T>
struct FakeKernel {
    // Returns its own bit width as the score, so the result shows which run finished. A checked
    // run narrower than `holds` returns kLaneOverflow instead. Every call is logged into `runs`.
    static int64_t run(std::vector<LaneRun> *runs, const uint32_t &holds, bool checked) {
        const uint32_t width = sizeof(T) * 8;
        runs->push_back({width, checked});
        if (checked && width < holds)
            return kLaneOverflow;
        return width;
    }
};

TEST(LaneWidth, LocalLanesRunCheckedWidthsUpwardThenTheTrustedOneUnchecked) {
    struct Case {
        uint32_t first, trusted, holds;
        std::vector<LaneRun> runs;
    };
    // From {8, 32, 64}: runs at 8 and 16 overflow, and 32 is the trusted width, so it runs
    // unchecked. When the first width is not below the trusted one, as in {8, 8, 64} or {32, 16,
    // 8}, only the trusted width runs, unchecked.
    const Case cases[] = {
        {8, 8, 64, {{8, false}}},
        {8, 64, 8, {{8, true}}},
        {8, 64, 16, {{8, true}, {16, true}}},
        {8, 32, 64, {{8, true}, {16, true}, {32, false}}},
        {16, 64, 64, {{16, true}, {32, true}, {64, false}}},
        {32, 16, 8, {{16, false}}},
    };
    for (const Case &c : cases) {
        std::vector<LaneRun> runs;
        const int64_t score =
            score_on_local_lanes<FakeKernel>(c.first, c.trusted, "bad width", &runs, c.holds);
        ASSERT_EQ(runs.size(), c.runs.size()) << c.first << " " << c.trusted << " " << c.holds;
        for (size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].width, c.runs[i].width);
            EXPECT_EQ(runs[i].checked, c.runs[i].checked);
        }
        // The score comes from the last run: a width, never kLaneOverflow.
        EXPECT_EQ(score, int64_t(c.runs.back().width));
    }
}

TEST(LaneWidth, LocalLanesRaiseTheCallersMessageForAWidthOutsideTheFour) {
    std::vector<LaneRun> runs;
    const uint32_t holds = 8;
    try {
        score_on_local_lanes<FakeKernel>(12, 12, "unsupported test width", &runs, holds);
        FAIL() << "no error";
    } catch (const std::runtime_error &error) {
        EXPECT_EQ(std::string(error.what()), "unsupported test width");
    }
    // The error comes before any kernel call.
    EXPECT_TRUE(runs.empty());
}

}  // namespace
