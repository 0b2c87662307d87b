// The capture tool's mark of a buffer that opens at a trigger edge: the
// plug-in's rule, on the buffer's first samples.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "signal_scale.h"

namespace capture {
namespace {

struct MarkCase {
  const char* name;
  std::vector<int16_t> opening;
  int edge;  // 0 rising, 1 falling
  bool atEdge;
};

void PrintTo(const MarkCase& c, std::ostream* os) { *os << c.name; }

const MarkCase kMarks[] = {
    {"FastRising", {500, 505, 520, 530, 600}, 0, true},
    {"FastRisingIsNoFallingEdge", {500, 505, 520, 530, 600}, 1, false},
    {"FastFalling", {530, 520, 505, 500, 0}, 1, true},
    // The plug-in begins a buffer on a rest only when the signal came from
    // the edge's side, three samples before it leaves the level.
    {"RestThenAbove", {512, 512, 512, 513, 520}, 0, true},
    {"RestThenBelow", {512, 512, 512, 511, 500}, 1, true},
    {"RestThenBelowIsNoRisingEdge", {512, 512, 512, 511, 500}, 0, false},
    {"TwoOnTheLevelThenAbove", {512, 512, 513, 520, 530}, 0, false},
    {"OnlyTheLevel", {512, 512, 512, 512, 512}, 0, false},
    {"TooShortForAWindow", {500, 505, 520}, 0, false},
};

class EdgeMarks : public testing::TestWithParam<MarkCase> {};

TEST_P(EdgeMarks, FollowThePluginsRule) {
  const MarkCase& c = GetParam();
  EXPECT_EQ(StartsAtEdge(c.opening, 512, c.edge), c.atEdge);
}

INSTANTIATE_TEST_SUITE_P(Openings, EdgeMarks, testing::ValuesIn(kMarks),
                         [](const testing::TestParamInfo<MarkCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace capture
