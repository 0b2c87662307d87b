// The measurement row against signals whose values are known, quantised to
// 10-bit counts as the device delivers them.
#include "measurements.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "host_records/volts_scale.h"
#include "protocol/bus_pirate_wire.h"

namespace {

constexpr double kRate = wire::kSamplesPerSecond;
constexpr double kCount = voltlink::kVoltsPerCount;
const double kPi = std::acos(-1.0);

// n samples of f(t) in counts, rounded and clamped as the converter does.
std::vector<double> Sampled(size_t n, const std::function<double(double)>& f) {
  std::vector<double> v(n);
  for (size_t i = 0; i < n; ++i) {
    double c = std::round(f(static_cast<double>(i) / kRate));
    v[i] = std::fmin(std::fmax(c, 0.0), 1023.0) * kCount;
  }
  return v;
}

struct Known {
  const char* name;
  std::function<double(double)> counts;  // of time in seconds
  size_t samples;
  double min_v, max_v, mean_v, rms_v;
  bool periodic;
  double frequency_hz, duty;
};

double Square(double t, double hz, double duty, double lo, double hi) {
  double phase = t * hz - std::floor(t * hz);
  return phase < duty ? hi : lo;
}

const Known kCases[] = {
    {"sine 50 Hz around 2.5 V", [](double t) { return 388 + 300 * std::sin(2 * kPi * 50 * t); },
     4096, 88 * kCount, 688 * kCount, 388 * kCount,
     std::sqrt(388.0 * 388 + 300.0 * 300 / 2) * kCount, true, 50, 0.5},
    {"square 120 Hz, 25 % high", [](double t) { return Square(t, 120, 0.25, 100, 900); }, 8192,
     100 * kCount, 900 * kCount, 300 * kCount, std::sqrt(0.25 * 810000 + 0.75 * 10000) * kCount,
     true, 120, 0.25},
    {"triangle 7 Hz, slow against the buffer",
     [](double t) {
       double p = t * 7 - std::floor(t * 7);
       return 200 + 600 * (p < 0.5 ? 2 * p : 2 - 2 * p);
     },
     32768, 200 * kCount, 800 * kCount, 500 * kCount,
     std::sqrt(500.0 * 500 + 300.0 * 300 / 3) * kCount, true, 7, 0.5},
    {"dc at 1.65 V", [](double) { return 256; }, 1024, 256 * kCount, 256 * kCount, 256 * kCount,
     256 * kCount, false, 0, 0},
    {"flat top at full scale", [](double) { return 2000; }, 1024, 1023 * kCount, 1023 * kCount,
     1023 * kCount, 1023 * kCount, false, 0, 0},
};

TEST(Measurements, KnownSignalsWithinTenBitResolution) {
  for (const Known& k : kCases) {
    SCOPED_TRACE(k.name);
    const capture::Measurements m = capture::Measure(Sampled(k.samples, k.counts), kRate);
    EXPECT_EQ(m.samples, k.samples);
    EXPECT_NEAR(m.min_v, k.min_v, kCount);
    EXPECT_NEAR(m.max_v, k.max_v, kCount);
    EXPECT_NEAR(m.vpp_v, k.max_v - k.min_v, 2 * kCount);
    // Over whole and partial periods the mean and RMS differ from the
    // ideal by the part period's share.
    EXPECT_NEAR(m.mean_v, k.mean_v, 0.02 * k.max_v + kCount);
    EXPECT_NEAR(m.rms_v, k.rms_v, 0.02 * k.max_v + kCount);
    ASSERT_EQ(m.periodic, k.periodic);
    if (!k.periodic) continue;
    EXPECT_GE(m.periods, 1);
    EXPECT_NEAR(m.frequency_hz, k.frequency_hz, 0.005 * k.frequency_hz);
    // The duty cycle resolves to one sample of the period.
    EXPECT_NEAR(m.duty, k.duty, 1.5 * k.frequency_hz / kRate);
  }
}

// Noise crosses the mean all the time; none of it is a period. A sine
// under the same noise still is one.
TEST(Measurements, NoiseIsNoPeriodButANoisySineIs) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1, 1);
  auto noise = Sampled(4096, [&](double) { return 512 + 40 * u(rng); });
  EXPECT_FALSE(capture::Measure(noise, kRate).periodic);
  auto noisy_dc = Sampled(4096, [&](double) { return 512 + 2 * u(rng); });
  EXPECT_FALSE(capture::Measure(noisy_dc, kRate).periodic);
  auto sine =
      Sampled(4096, [&](double t) { return 512 + 300 * std::sin(2 * kPi * 50 * t) + 10 * u(rng); });
  const capture::Measurements m = capture::Measure(sine, kRate);
  ASSERT_TRUE(m.periodic);
  EXPECT_NEAR(m.frequency_hz, 50, 0.5);
  EXPECT_NEAR(m.duty, 0.5, 0.02);
}

// Less than one whole period gives no frequency; the levels still count.
TEST(Measurements, TooShortForAPeriodAndEmpty) {
  auto part = Sampled(1024, [](double t) { return 512 + 300 * std::sin(2 * kPi * 3 * t); });
  const capture::Measurements m = capture::Measure(part, kRate);
  EXPECT_FALSE(m.periodic);
  EXPECT_GT(m.vpp_v, 1.0);
  EXPECT_EQ(capture::Measure({}, kRate).samples, 0u);
  EXPECT_EQ(capture::DescribeMeasurements(capture::Measure({}, kRate)), "no samples");
}

TEST(Measurements, DescribedOnOneLine) {
  auto sine = Sampled(4096, [](double t) { return 388 + 300 * std::sin(2 * kPi * 50 * t); });
  const std::string line = capture::DescribeMeasurements(capture::Measure(sine, kRate));
  EXPECT_NE(line.find("Vpp 3.867 V"), std::string::npos) << line;
  EXPECT_NE(line.find("RMS 2.856 V, 50.00 Hz, duty 49.9 %"), std::string::npos) << line;
  const std::string dc =
      capture::DescribeMeasurements(capture::Measure(std::vector<double>(10, 1.0), kRate));
  EXPECT_EQ(dc,
            "min 1.000 V, max 1.000 V, Vpp 0.000 V, mean 1.000 V, RMS 1.000 V, no period found");
}

}  // namespace
