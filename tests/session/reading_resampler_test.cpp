// Readings taken one request at a time, at uneven moments, as samples on
// the host's 5720 samples/s axis: the scale, the straight line between two
// readings, the axis' own time, and the gaps that must not be bridged.
#include "session/reading_resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

using voltlink::session::CountsFromMillivolts;
using voltlink::session::ReadingResampler;

constexpr double kRate = 5720.0;
constexpr double kPi = 3.14159265358979323846;

// Sample k's time on the axis that starts at 0, in whole microseconds.
uint64_t SampleUs(uint64_t k) { return static_cast<uint64_t>(std::llround(k * 1e6 / kRate)); }

struct Scale {
  double mv;
  int16_t counts;
};

TEST(CountsFromMillivolts, IsTheHostsScaleRoundedAndKeptWithinTenBits) {
  const Scale cases[] = {
      {0, 0},
      {-40, 0},
      {3.2, 0},
      {3.3, 1},
      {399, 62},
      {1600, 248},
      {3300, 512},
      {6593, 1023},
      {6600, 1023},
      {90000, 1023},
      {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const Scale& c : cases) EXPECT_EQ(CountsFromMillivolts(c.mv), c.counts) << c.mv << " mV";
}

// A line rising 33 mV each millisecond, read every 3 ms: each sample lies on
// it at its own time, and a reading brings exactly the samples up to it.
TEST(ReadingResampler, PutsEachSampleOnTheLineBetweenTheReadingsAroundIt) {
  ReadingResampler r;
  std::vector<int16_t> out(ReadingResampler::kMostSamplesPerReading);
  ASSERT_EQ(r.Add(0, 0, out.data()), 1u);
  EXPECT_EQ(out[0], 0);
  uint64_t k = 1;
  for (uint64_t t = 3000; t <= 30000; t += 3000) {
    const uint32_t n = r.Add(t, 33.0 * t / 1000.0, out.data());
    uint64_t expected = 0;
    while (SampleUs(k + expected) <= t) ++expected;
    ASSERT_EQ(n, expected) << "reading at " << t << " us";
    for (uint32_t i = 0; i < n; ++i, ++k)
      ASSERT_EQ(out[i], CountsFromMillivolts(33.0 * SampleUs(k) / 1000.0)) << "sample " << k;
  }
}

// Readings 2 to 4 ms apart at random for ten seconds: the samples keep the
// axis' own rate, and a 20 Hz sine comes back within 5 % of its amplitude
// (plus the rounding to counts) at every sample's time.
TEST(ReadingResampler, KeepsTheAxisRateAndASineUnderUnevenReadings) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> interval(2000, 4000);
  const double amplitudeMv = 2000, offsetMv = 3300, hz = 20;
  auto sine = [&](double us) { return offsetMv + amplitudeMv * std::sin(2 * kPi * hz * us / 1e6); };
  ReadingResampler r;
  std::vector<int16_t> out(ReadingResampler::kMostSamplesPerReading);
  uint64_t k = 0;
  double worstCounts = 0;
  uint64_t last = 0;
  for (uint64_t t = 0; t < 10000000; t += interval(random)) {
    last = t;
    const uint32_t n = r.Add(t, sine(static_cast<double>(t)), out.data());
    for (uint32_t i = 0; i < n; ++i, ++k) {
      const double truth = sine(static_cast<double>(SampleUs(k))) * 1024 / 6600;
      worstCounts = std::max(worstCounts, std::fabs(out[i] - truth));
    }
  }
  // Samples 0..k-1 lie at or before the last reading.
  EXPECT_NEAR(static_cast<double>(k), last * kRate / 1e6, 1.0);
  EXPECT_LE(worstCounts, 0.05 * amplitudeMv * 1024 / 6600 + 0.5);
}

struct Gap {
  const char* name;
  uint64_t secondUs;
  uint32_t samples;  // what the second reading brings
};
void PrintTo(const Gap& g, std::ostream* out) { *out << g.name; }
class ReadingGap : public testing::TestWithParam<Gap> {};

// Up to the longest gap the line joins the readings; beyond it the axis
// starts again at the later reading, with no sample made up in between. A
// reading not later than the one before brings nothing.
TEST_P(ReadingGap, IsJoinedOnlyWhenShort) {
  const Gap& g = GetParam();
  ReadingResampler r;
  std::vector<int16_t> out(ReadingResampler::kMostSamplesPerReading);
  ASSERT_EQ(r.Add(5000, 1000, out.data()), 1u);
  EXPECT_EQ(r.Add(5000 + g.secondUs, 2000, out.data()), g.samples);
  if (g.samples == 1) {
    EXPECT_EQ(out[0], CountsFromMillivolts(2000));
  }
}

INSTANTIATE_TEST_SUITE_P(Readings, ReadingGap,
                         testing::Values(Gap{"SameMoment", 0, 0},
                                         Gap{"ShorterThanOneSample", 100, 0},
                                         Gap{"LongestJoined", ReadingResampler::kLongestGapUs, 572},
                                         Gap{"JustTooLong", ReadingResampler::kLongestGapUs + 1, 1},
                                         Gap{"ASecond", 1000000, 1}),
                         [](const testing::TestParamInfo<Gap>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
