// The stream's pace from the times its samples are handed over, as the
// plug-in hands them: each read of the port in blocks of at most 512
// samples, one hook call right after another.
#include "stream_pace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>

namespace capture {
namespace {

constexpr uint64_t kBlock = 512;
constexpr double kBetweenBlocks = 100e-6;  // the hooks' own time, one block to the next

struct Link {
  const char* name;
  double nominal;       // the host's axis, samples/s
  double real;          // the device's pace
  uint64_t readSamples; // what one read brings
  double jitter;        // seconds a read may come late, at random
};

// A v3 at 2 Mbaud with 4 KB reads (the case the old rule measured 1.1 %
// high), at 1 Mbaud, and at 115200 through the Windows driver's bursts of
// 3968 bytes; with each read up to a few milliseconds late.
const Link kLinks[] = {
    {"2 Mbaud", 89000, 89366, 2048, 0.004},
    {"1 Mbaud", 49000, 49261, 1024, 0.004},
    {"115200, Windows bursts", 5720, 5704, 1984, 0.010},
};

// Plays `seconds` of the link into `clock` and returns the true pace.
double Play(const Link& l, double seconds, PaceClock& clock) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> late(0, l.jitter);
  const double readEvery = static_cast<double>(l.readSamples) / l.real;
  for (double due = readEvery; due < seconds; due += readEvery) {
    double at = due + late(random);
    for (uint64_t left = l.readSamples; left > 0; at += kBetweenBlocks) {
      const uint64_t n = std::min(left, kBlock);
      clock.Take(at, n, l.nominal);
      left -= n;
    }
  }
  return l.real;
}

// Off by no more than a late read at one end can make it.
TEST(StreamPace, WholeReadsGiveTheDevicesPace) {
  for (const Link& l : kLinks) {
    SCOPED_TRACE(l.name);
    PaceClock clock(0.25);
    const double real = Play(l, 3.0, clock);
    const StreamPace pace = clock.Pace();
    EXPECT_GE(pace.seconds, 2.0);
    EXPECT_NEAR(pace.Rate() / real - 1, 0, l.jitter / pace.seconds + 0.0005);
  }
}

TEST(StreamPace, BlocksOfOneReadAreOneReadAndReadsStaySeparate) {
  DeliveryReads reads;
  DeliveryReads::Read ended;
  EXPECT_FALSE(reads.Take(1.0000, 512, 89000, ended));  // the very first
  EXPECT_FALSE(reads.Take(1.0001, 512, 89000, ended));
  EXPECT_FALSE(reads.Take(1.0002, 512, 89000, ended));
  // 512 samples take 5.8 ms at 89 000/s: 3 ms later is the next read.
  ASSERT_TRUE(reads.Take(1.0032, 512, 89000, ended));
  EXPECT_EQ(ended.at, 1.0);
  EXPECT_EQ(ended.samples, 1536u);
}

TEST(StreamPace, NothingBeforeTheStartAndNoReadYetEndedIsNoPace) {
  PaceClock clock(10.0);
  Play(kLinks[0], 2.0, clock);
  EXPECT_EQ(clock.Pace().Rate(), 0);
  PaceClock one;
  one.Take(0.5, 512, 89000);
  one.Take(0.6, 512, 89000);
  EXPECT_EQ(one.Pace().Rate(), 0);  // one read ended: an origin, no span yet
}

}  // namespace
}  // namespace capture
