#include "capture_summary.h"
#include "sample_rates.h"

#include <cmath>
#include <cstdio>

namespace capture {
namespace {

std::vector<double> Volts(const CaptureInfo& info, const std::vector<int16_t>& samples) {
  std::vector<double> v;
  v.reserve(samples.size());
  for (int16_t s : samples) v.push_back(info.calibration.Volts(s));
  return v;
}

// Whole periods of several buffers: their counts add up, and so do the
// times they span (periods / frequency), the high time within them and the
// integrals behind the cycle mean and RMS.
void CombinePeriods(const std::vector<Measurements>& each, Measurements& m) {
  double seconds = 0, high = 0, sum = 0, squares = 0;
  int periods = 0;
  for (const Measurements& b : each) {
    if (!b.periodic) continue;
    const double span = b.periods * b.period_s;
    periods += b.periods;
    seconds += span;
    high += span * b.duty;
    sum += span * b.mean_v;
    squares += span * b.rms_v * b.rms_v;
  }
  if (periods == 0) return;
  m.periodic = true;
  m.periods = periods;
  m.frequency_hz = periods / seconds;
  m.period_s = seconds / periods;
  m.duty = high / seconds;
  m.mean_v = sum / seconds;
  m.rms_v = std::sqrt(squares / seconds);
}

}  // namespace

double RateDeviation(const StreamPace& pace) {
  return pace.seconds >= kPaceMinSeconds && pace.samples > 0 ? pace.Rate() / NominalRate() - 1 : 0;
}

// Within the tolerance the nominal rate stays: a pace measured on this side
// of a pty or a USB driver is no better than that.
double RateFor(const StreamPace& pace) {
  return std::fabs(RateDeviation(pace)) > kRateTolerance ? pace.Rate() : NominalRate();
}

Measurements MeasureCapture(const CaptureInfo& info, const std::vector<Buffer>& buffers,
                            double rate) {
  std::vector<double> all;
  for (const Buffer& b : buffers) {
    std::vector<double> v = Volts(info, b.samples);
    all.insert(all.end(), v.begin(), v.end());
  }
  if (info.FreeRun()) return Measure(all, rate);
  Measurements m = Measure(all, 0);  // levels only: the buffers are not one signal
  std::vector<Measurements> each;
  for (const Buffer& b : buffers) each.push_back(Measure(Volts(info, b.samples), rate));
  CombinePeriods(each, m);
  return m;
}

std::string DescribeRate(const StreamPace& pace) {
  double deviation = RateDeviation(pace);
  if (std::fabs(deviation) <= kRateTolerance) return {};
  char text[160];
  std::snprintf(text, sizeof text,
                "sample rate %.0f Hz measured over %.1f s, %.1f %% %s the nominal %.0f Hz",
                RateFor(pace), pace.seconds, std::fabs(deviation) * 100,
                deviation > 0 ? "above" : "below", NominalRate());
  return text;
}

}  // namespace capture
