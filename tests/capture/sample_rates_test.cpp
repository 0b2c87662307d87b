// The sample rates as sigrok-cli writes them, and the rates the plug-in
// offers read from its capabilities record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/sample_rates.h"

namespace {

TEST(SampleRates, ParsedAsSigrokWritesThem) {
  const struct {
    const char* text;
    double rate;  // 0: refused
  } cases[] = {
      {"5720", 5720}, {"49k", 49000}, {"89K", 89000}, {"49khz", 49000}, {"5.72k", 5720},
      {"1m", 1e6},    {"2MHz", 2e6},  {"k", 0},       {"-49k", 0},      {"49kk", 0},
      {"5x", 0},      {"", 0},        {"49 k", 0},    {"0", 0},         {"hz", 0},
  };
  for (const auto& c : cases) {
    double rate = 0;
    EXPECT_EQ(capture::ParseSampleRate(c.text, rate), c.rate > 0) << c.text;
    if (c.rate > 0) {
      EXPECT_DOUBLE_EQ(rate, c.rate) << c.text;
    }
  }
}

// The record's periods as the plug-in publishes them (single precision).
TEST(SampleRates, OfferedAreThePluginsPeriodsInItsOrder) {
  const float periods[] = {1.0f / 5720, 1.0f / 49000, 1.0f / 89000};
  DeviceCapabilities caps{};
  caps.samplingPeriods = {3, periods};
  const std::vector<capture::OfferedRate> offered = capture::OfferedRates(&caps);
  ASSERT_EQ(offered.size(), 3u);
  const double rates[] = {5720, 49000, 89000};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(offered[i].periodIndex, i);
    EXPECT_DOUBLE_EQ(offered[i].samplesPerSecond, rates[i]);
  }
  EXPECT_EQ(capture::DescribeOffered(offered), "5720, 49k or 89k");
  // Within 1 %: a rate typed as the table's own, or near it; else none.
  const struct {
    double asked;
    int index;  // -1: not offered
  } finds[] = {{5720, 0}, {49000, 1}, {49400, 1}, {89000, 2}, {50000, -1}, {11440, -1}};
  for (const auto& f : finds) {
    const capture::OfferedRate* r = capture::FindOffered(offered, f.asked);
    EXPECT_EQ(r ? r->periodIndex : -1, f.index) << f.asked;
  }
  EXPECT_TRUE(capture::OfferedRates(nullptr).empty());
}

}  // namespace
