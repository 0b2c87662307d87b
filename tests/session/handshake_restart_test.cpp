// How many attempts the handshake makes for a device that keeps sending the
// same pattern of replies: the bytes each attempt brought, repeated. The
// count starts afresh where text gives way to silence (a restarted prompt),
// at most three times, so every device ends within a bound.
#include <gtest/gtest.h>

#include <vector>

#include "session/handshake_restart.h"

namespace {

struct Replies {
  const char* name;
  std::vector<uint32_t> pattern;  // bytes per attempt, repeated
  int attempts;                   // made before the handshake gives up
};

void PrintTo(const Replies& r, std::ostream* os) { *os << r.name; }

class HandshakeBudget : public testing::TestWithParam<Replies> {};

TEST_P(HandshakeBudget, GivesUpAfter) {
  voltlink::session::HandshakeBudget budget;
  const std::vector<uint32_t>& pattern = GetParam().pattern;
  int attempts = 0;
  while (budget.AnotherAttempt() && attempts < 1000)
    budget.AfterReply(pattern[attempts++ % pattern.size()]);
  EXPECT_EQ(attempts, GetParam().attempts);
}

INSTANTIATE_TEST_SUITE_P(Devices, HandshakeBudget,
                         testing::Values(Replies{"NeverAnswers", {0}, 20},
                                         Replies{"AlwaysAnswersWrong", {5}, 20},
                                         Replies{"BannerThenPrompt",
                                                 {5, 137, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                  0, 0,   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                                                 2 + 20},
                                         // Text and silence taking turns: three fresh counts, then
                                         // every attempt counts.
                                         Replies{"TalksAndPausesForever", {5, 0}, 25}),
                         [](const testing::TestParamInfo<Replies>& info) {
                           return info.param.name;
                         });

}  // namespace
