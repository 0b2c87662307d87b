// The soak's verdict rests on the ramp check: each fault it must catch, and
// the plug-in's normal free-run output it must pass.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "stream_check.h"

namespace {

using soak::RampChecker;
using soak::StreamCounts;

// One hook call: a trigger call or a data run.
struct Call {
  bool trigger;
  std::vector<int16_t> samples;
};
Call T() { return {true, {}}; }
Call D(std::vector<int16_t> s) { return {false, std::move(s)}; }
Call Ramp(int from, int n, int modulus = 1024) {
  Call c{false, {}};
  for (int i = 0; i < n; ++i) c.samples.push_back(static_cast<int16_t>((from + i) % modulus));
  return c;
}

struct Case {
  std::string name;
  uint32_t modulus, bufferSize;
  std::vector<Call> calls;
  StreamCounts want;  // only the fields the test compares
  bool clean;
};

StreamCounts Want(uint64_t lost, uint64_t gaps, uint64_t repeated, uint64_t outOfOrder) {
  StreamCounts c;
  c.lost = lost;
  c.gaps = gaps;
  c.repeated = repeated;
  c.outOfOrder = outOfOrder;
  return c;
}

StreamCounts WantBuffers(uint64_t started, uint64_t buffers, uint64_t full, uint64_t shortB,
                         uint64_t longB, uint64_t empty, uint64_t unannounced) {
  StreamCounts c;
  c.started = started;
  c.buffers = buffers;
  c.fullBuffers = full;
  c.shortBuffers = shortB;
  c.longBuffers = longB;
  c.emptyAnnouncements = empty;
  c.dataWithoutTrigger = unannounced;
  return c;
}

RampChecker Feed(const Case& c) {
  RampChecker checker(c.modulus, c.bufferSize);
  for (const Call& call : c.calls) {
    if (call.trigger) checker.OnTrigger();
    else checker.OnData(call.samples.data(), static_cast<uint32_t>(2 * call.samples.size()));
  }
  return checker;
}

TEST(RampChecker, CountsLossRepeatsAndReorderingAlongTheRamp) {
  const Case cases[] = {
      {"in order across blocks and the ramp's wrap",
       1024,
       1024,
       {T(), Ramp(1000, 24), Ramp(1024, 1000)},
       Want(0, 0, 0, 0),
       true},
      {"short ramp wraps", 8, 1024, {T(), D({6, 7, 0, 1, 2})}, Want(0, 0, 0, 0), true},
      {"two gaps", 1024, 1024, {T(), D({1, 2, 5, 6, 9})}, Want(4, 2, 0, 0), false},
      {"gap across a data call", 1024, 1024, {T(), D({1, 2}), D({4, 5})}, Want(1, 1, 0, 0), false},
      {"gap across the wrap", 1024, 1024, {T(), D({1022, 1})}, Want(2, 1, 0, 0), false},
      {"repeated sample", 1024, 1024, {T(), D({1, 1, 2})}, Want(0, 0, 1, 0), false},
      {"run delivered twice",
       1024,
       1024,
       {T(), D({1, 2, 3}), D({1, 2, 3})},
       Want(0, 0, 0, 1),
       false},
      {"step back", 1024, 1024, {T(), D({5, 6, 4, 5})}, Want(0, 0, 0, 1), false},
  };
  for (const Case& c : cases) {
    RampChecker checker = Feed(c);
    const StreamCounts& got = checker.Counts();
    EXPECT_EQ(got.lost, c.want.lost) << c.name;
    EXPECT_EQ(got.gaps, c.want.gaps) << c.name;
    EXPECT_EQ(got.repeated, c.want.repeated) << c.name;
    EXPECT_EQ(got.outOfOrder, c.want.outOfOrder) << c.name;
    EXPECT_EQ(checker.Clean(), c.clean) << c.name;
  }
}

TEST(RampChecker, JudgesBuffersByTheirTriggerCalls) {
  const Case cases[] = {
      {"free-run, buffers end at block ends",
       1024,
       1024,
       {T(), Ramp(0, 512), Ramp(512, 512), T(), Ramp(0, 512), Ramp(512, 512), T(), Ramp(0, 100)},
       WantBuffers(3, 2, 2, 0, 0, 0, 0),
       true},
      // Each buffer announced twice, the first time with no data: two
      // trigger calls per buffer.
      {"free-run, buffers announced twice",
       1024,
       1024,
       {T(), Ramp(0, 512), Ramp(512, 512), T(), T(), Ramp(0, 512), Ramp(512, 512), T(), T(),
        Ramp(0, 100)},
       WantBuffers(3, 2, 2, 0, 0, 2, 0),
       false},
      {"free-run, leftover starts the next buffer",
       1024,
       1024,
       {T(), Ramp(0, 500), Ramp(500, 500), Ramp(1000, 24), T(), Ramp(1024, 476)},
       WantBuffers(2, 1, 1, 0, 0, 0, 0),
       true},
      {"a buffer cut short by a trigger call",
       1024,
       1024,
       {T(), Ramp(0, 1000), T(), Ramp(1000, 10)},
       WantBuffers(2, 1, 0, 1, 0, 0, 0),
       false},
      {"a buffer given too much",
       1024,
       1024,
       {T(), Ramp(0, 1025)},
       WantBuffers(1, 0, 0, 0, 1, 0, 0),
       false},
      {"data before any trigger call",
       1024,
       1024,
       {Ramp(0, 10), T(), Ramp(10, 10)},
       WantBuffers(1, 0, 0, 0, 0, 0, 1),
       false},
  };
  for (const Case& c : cases) {
    RampChecker checker = Feed(c);
    const StreamCounts& got = checker.Counts();
    EXPECT_EQ(got.started, c.want.started) << c.name;
    EXPECT_EQ(got.buffers, c.want.buffers) << c.name;
    EXPECT_EQ(got.fullBuffers, c.want.fullBuffers) << c.name;
    EXPECT_EQ(got.shortBuffers, c.want.shortBuffers) << c.name;
    EXPECT_EQ(got.longBuffers, c.want.longBuffers) << c.name;
    EXPECT_EQ(got.emptyAnnouncements, c.want.emptyAnnouncements) << c.name;
    EXPECT_EQ(got.dataWithoutTrigger, c.want.dataWithoutTrigger) << c.name;
    EXPECT_EQ(checker.Clean(), c.clean) << c.name;
  }
}

TEST(RampChecker, OddByteCountIsAFault) {
  RampChecker checker(1024, 1024);
  const int16_t s[2] = {0, 1};
  checker.OnTrigger();
  checker.OnData(s, 3);
  EXPECT_EQ(checker.Counts().oddByteCounts, 1u);
  EXPECT_EQ(checker.Counts().samples, 1u);
  EXPECT_FALSE(checker.Clean());
}

TEST(RampChecker, NothingDeliveredIsNotClean) {
  RampChecker checker(1024, 1024);
  checker.OnTrigger();
  EXPECT_FALSE(checker.Clean());
}

}  // namespace
