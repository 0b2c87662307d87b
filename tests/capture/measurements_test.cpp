// The measurement row against signals whose values are known analytically,
// quantised to 10-bit counts as the device delivers them. Stated tolerances:
// min and max within one count (the quantisation), Vpp within two; mean and
// RMS within one count (cycle values over whole periods, or over all samples
// when there is no whole period); frequency within 0.2 %; duty within 1.5
// samples of one period.
#include "measurements.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "capture_summary.h"
#include "host_records/volts_scale.h"
#include "protocol/bitbang_wire.h"
#include "session/reading_resampler.h"

namespace {

constexpr double kRate = bitbang::kSamplesPerSecond;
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
  std::string name;
  std::function<double(double)> counts;  // of time in seconds
  size_t samples;
  double min, max, mean, rms;  // counts
  bool periodic;
  double frequency_hz, duty;
};

void ExpectKnown(const Known& k, const capture::Measurements& m) {
  SCOPED_TRACE(k.name);
  EXPECT_EQ(m.samples, k.samples);
  EXPECT_NEAR(m.min_v, k.min * kCount, kCount);
  EXPECT_NEAR(m.max_v, k.max * kCount, kCount);
  EXPECT_NEAR(m.vpp_v, (k.max - k.min) * kCount, 2 * kCount);
  EXPECT_NEAR(m.mean_v, k.mean * kCount, kCount);
  EXPECT_NEAR(m.rms_v, k.rms * kCount, kCount);
  ASSERT_EQ(m.periodic, k.periodic);
  if (!k.periodic) return;
  EXPECT_GE(m.periods, 1);
  EXPECT_NEAR(m.frequency_hz, k.frequency_hz, 0.002 * k.frequency_hz);
  EXPECT_NEAR(m.period_s, 1 / k.frequency_hz, 0.002 / k.frequency_hz);
  EXPECT_NEAR(m.duty, k.duty, 1.5 * k.frequency_hz / kRate);
}

double Square(double t, double hz, double duty, double lo, double hi) {
  double phase = t * hz - std::floor(t * hz);
  return phase < duty ? hi : lo;
}

double SineRms(double offset, double amplitude) {
  return std::sqrt(offset * offset + amplitude * amplitude / 2);
}

// offset + amplitude * sin(2 pi x) averaged over x in [x0, x1] (in
// periods), and its RMS there: what a mean over a part period gives.
double PartSineMean(double offset, double amplitude, double x0, double x1) {
  const double w = 2 * kPi;
  return offset + amplitude * (std::cos(w * x0) - std::cos(w * x1)) / (w * (x1 - x0));
}
double PartSineRms(double offset, double amplitude, double x0, double x1) {
  const double w = 2 * kPi;
  const double sine = (std::cos(w * x0) - std::cos(w * x1)) / (w * (x1 - x0));
  const double square = 0.5 - (std::sin(2 * w * x1) - std::sin(2 * w * x0)) / (4 * w * (x1 - x0));
  return std::sqrt(offset * offset + 2 * offset * amplitude * sine +
                   amplitude * amplitude * square);
}

// The emulator's sine (512 +- 300 counts) with `periods` periods in 1024
// samples, its first rising crossing of the mid level `first` periods in.
Known SineInBuffer(double periods, double first) {
  const double hz = periods * kRate / 1024;
  const double phase = 1 - first;
  Known k{"sine, " + std::to_string(periods) + " periods, first rise at " + std::to_string(first),
          [hz, phase](double t) { return 512 + 300 * std::sin(2 * kPi * (hz * t + phase)); },
          1024,
          212,
          812,
          512,
          SineRms(512, 300),
          true,
          hz,
          0.5};
  return k;
}

TEST(Measurements, KnownSignalsWithinTheStatedTolerances) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1, 1);
  const std::vector<Known> cases = {
      {"sine 50 Hz around 2.5 V", [](double t) { return 388 + 300 * std::sin(2 * kPi * 50 * t); },
       4096, 88, 688, 388, SineRms(388, 300), true, 50, 0.5},
      {"triangle 7 Hz, slow against the buffer",
       [](double t) {
         double p = t * 7 - std::floor(t * 7);
         return 200 + 600 * (p < 0.5 ? 2 * p : 2 - 2 * p);
       },
       32768, 200, 800, 500, std::sqrt(500.0 * 500 + 300.0 * 300 / 3), true, 7, 0.5},
      {"square 113 Hz, 10 % high", [](double t) { return Square(t, 113, 0.1, 212, 812); }, 8192,
       212, 812, 272, std::sqrt(0.1 * 812 * 812 + 0.9 * 212 * 212), true, 113, 0.1},
      {"square 113 Hz, 50 % high", [](double t) { return Square(t, 113, 0.5, 212, 812); }, 8192,
       212, 812, 512, std::sqrt(0.5 * 812 * 812 + 0.5 * 212 * 212), true, 113, 0.5},
      {"square 113 Hz, 90 % high", [](double t) { return Square(t, 113, 0.9, 212, 812); }, 8192,
       212, 812, 752, std::sqrt(0.9 * 812 * 812 + 0.1 * 212 * 212), true, 113, 0.9},
      {"square 7 Hz, 25 % high, 1.25 periods",
       [](double t) { return Square(t + 0.05 / 7, 7, 0.25, 100, 900); }, 1024, 100, 900, 300,
       std::sqrt(0.25 * 810000 + 0.75 * 10000), true, 7, 0.25},
      {"many periods: 500 Hz sine, 11.4 samples a period",
       [](double t) { return 512 + 300 * std::sin(2 * kPi * 500 * t); }, 8192, 212, 812, 512,
       SineRms(512, 300), true, 500, 0.5},
      // Noise crosses the level many times at each passage; the hysteresis
      // counts one crossing there. (Uniform noise of +-a adds a^2 / 3 to
      // the mean square.)
      {"sine 50 Hz under +-10 counts of noise",
       [&](double t) { return 512 + 300 * std::sin(2 * kPi * 50 * t) + 10 * u(rng); }, 4096, 202,
       822, 512, std::sqrt(512.0 * 512 + 300.0 * 300 / 2 + 100.0 / 3), true, 50, 0.5},
      {"slow 4 Hz sine under +-3 counts of noise",
       [&](double t) { return 512 + 300 * std::sin(2 * kPi * 4 * t) + 3 * u(rng); }, 8192, 209, 815,
       512, std::sqrt(512.0 * 512 + 300.0 * 300 / 2 + 9.0 / 3), true, 4, 0.5},
      {"dc at 1.65 V", [](double) { return 256; }, 1024, 256, 256, 256, 256, false, 0, 0},
      {"flat top at full scale", [](double) { return 2000; }, 1024, 1023, 1023, 1023, 1023, false,
       0, 0},
      {"noise only, +-40 counts", [&](double) { return 512 + 40 * u(rng); }, 4096, 472, 552, 512,
       std::sqrt(512.0 * 512 + 40.0 * 40 / 3), false, 0, 0},
      {"dc with a count of noise", [&](double) { return 512 + 1.4 * u(rng); }, 4096, 511, 513, 512,
       512, false, 0, 0},
      SineInBuffer(1.2, 0.05),
      SineInBuffer(1.43, 0.002),  // a triggered buffer at 8 Hz: sample 0 is just below the level
      SineInBuffer(1.79, 0.3),    // 10 Hz in 1024 samples
      SineInBuffer(3.5, 0.6),
  };
  for (const Known& k : cases)
    ExpectKnown(k, capture::Measure(Sampled(k.samples, k.counts), kRate));
}

// Wherever the buffer starts, one and a half periods or more always hold a
// whole period between two crossings in the same direction, and its cycle
// mean and RMS are the signal's, not the part period's.
TEST(Measurements, AWholePeriodIsFoundAtEveryPhase) {
  for (double periods : {1.6, 1.79, 2.2, 2.5, 3.5}) {
    for (double first = 0.0; first < 1.0; first += 0.05) {
      const Known k = SineInBuffer(periods, first);
      ExpectKnown(k, capture::Measure(Sampled(k.samples, k.counts), kRate));
    }
  }
}

// 1.2 periods whose crossings do not repeat in the buffer: no whole period,
// so mean and RMS are over all samples, as the line says.
TEST(Measurements, WithoutAWholePeriodTheMeanIsOverAllSamplesAndSaidSo) {
  const double periods = 1.2, phase = 0.6;  // rising at 0.4, falling at 0.9 periods
  const double hz = periods * kRate / 1024;
  const auto v =
      Sampled(1024, [&](double t) { return 512 + 300 * std::sin(2 * kPi * (hz * t + phase)); });
  const capture::Measurements m = capture::Measure(v, kRate);
  EXPECT_FALSE(m.periodic);
  const double x1 = phase + 1023.0 / 1024 * periods;
  EXPECT_NEAR(m.mean_v, PartSineMean(512, 300, phase, x1) * kCount, kCount);
  EXPECT_NEAR(m.rms_v, PartSineRms(512, 300, phase, x1) * kCount, kCount);
  const std::string line = capture::DescribeMeasurements(m);
  EXPECT_NE(line.find(" over all samples, no period found"), std::string::npos) << line;
}

// A Bus Pirate 5's readings (12-bit millivolts, about 319 a second) drawn
// on the host's 5720 samples/s as straight lines between them: the figures
// are the signal's (the chords cut a 5 Hz sine's peaks by under 0.3 counts).
TEST(Measurements, ABusPirate5sInterpolatedReadings) {
  const double hz = 5, offsetMv = 1650, amplitudeMv = 1500, readingUs = 1e6 / 319;
  voltlink::session::ReadingResampler resampler;
  std::vector<double> v;
  int16_t out[voltlink::session::ReadingResampler::kMostSamplesPerReading];
  for (int r = 0; v.size() < 4096; ++r) {
    const double t = r * readingUs / 1e6;
    const double raw =
        std::round((offsetMv + amplitudeMv * std::sin(2 * kPi * hz * t)) * 4096 / 6600);
    const double mv = std::floor(6600 * raw / 4096);
    const uint32_t n = resampler.Add(static_cast<uint64_t>(std::llround(r * readingUs)), mv, out);
    for (uint32_t i = 0; i < n && v.size() < 4096; ++i) v.push_back(out[i] * kCount);
  }
  const double offset = offsetMv / 1000 / kCount, amplitude = amplitudeMv / 1000 / kCount;
  const Known k{"Bus Pirate 5, 5 Hz",
                nullptr,
                4096,
                offset - amplitude,
                offset + amplitude,
                offset,
                SineRms(offset, amplitude),
                true,
                hz,
                0.5};
  ExpectKnown(k, capture::Measure(v, kRate));
}

// The triggered modes measure each buffer alone and combine the whole
// periods: three buffers of an 8 Hz sine, each starting at the rising edge
// and holding 1.43 periods, give the sine's cycle mean and RMS.
TEST(Measurements, TriggeredBuffersCombineTheirWholePeriods) {
  capture::CaptureInfo info;
  info.modeIndex = 1;
  const Known k = SineInBuffer(1.43, 0.002);
  std::vector<capture::Buffer> buffers(3);
  for (capture::Buffer& b : buffers)
    for (double x : Sampled(1024, k.counts))
      b.samples.push_back(static_cast<int16_t>(x / kCount + 0.5));
  // A last one of DC has no period and no say in the cycle figures.
  buffers.push_back({});
  buffers.back().samples.assign(1024, 700);
  const capture::Measurements m = capture::MeasureCapture(info, buffers, kRate);
  ASSERT_TRUE(m.periodic);
  EXPECT_EQ(m.periods, 3);
  EXPECT_NEAR(m.frequency_hz, k.frequency_hz, 0.002 * k.frequency_hz);
  EXPECT_NEAR(m.mean_v, 512 * kCount, kCount);
  EXPECT_NEAR(m.rms_v, SineRms(512, 300) * kCount, kCount);
  EXPECT_NEAR(m.duty, 0.5, 0.01);
  EXPECT_NEAR(m.max_v, 812 * kCount, kCount);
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
  EXPECT_NE(line.find("cycle mean 2.501 V, cycle RMS 2.850 V (35 whole periods), 50.00 Hz, "
                      "period 20.00 ms, duty 50.0 %"),
            std::string::npos)
      << line;
  const std::string dc =
      capture::DescribeMeasurements(capture::Measure(std::vector<double>(10, 1.0), kRate));
  EXPECT_EQ(dc,
            "min 1.000 V, max 1.000 V, Vpp 0.000 V, mean 1.000 V, RMS 1.000 V over all samples, "
            "no period found");
}

}  // namespace
