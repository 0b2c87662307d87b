#include "measurements.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host_records/volts_scale.h"

namespace capture {
namespace {

// One converter count: a band narrower than this is noise, not signal.
constexpr double kCountVolts = voltlink::kVoltsPerCount;
// The hysteresis band is this share of the peak-to-peak swing, at least
// two counts either side of the mean.
constexpr double kHysteresisShare = 0.2;
constexpr double kMinHysteresisVolts = 2 * kCountVolts;
// Whole periods may differ this much from their mean length before the
// crossings count as irregular (noise, not a repeating signal).
constexpr double kMaxPeriodSpread = 0.2;

struct Crossings {
  std::vector<double> rising;  // fractional sample positions
  std::vector<double> falling;
};

// Where the signal passes `level` between samples i-1 and i, by linear
// interpolation; i is the first sample past the level.
double CrossingAt(const std::vector<double>& v, size_t i, double level) {
  const double a = v[i - 1], b = v[i];
  if (a == b) return static_cast<double>(i);
  return static_cast<double>(i - 1) + (level - a) / (b - a);
}

// A Schmitt trigger around the mean: a crossing counts once the signal
// leaves the band on the far side, and is placed where it last passed the
// mean itself.
Crossings FindCrossings(const std::vector<double>& v, double mean, double band) {
  Crossings c;
  int state = 0;                          // -1 below the band, +1 above, 0 not yet known
  size_t last_below = 0, last_above = 0;  // last sample at or below / above the mean
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] <= mean) last_below = i;
    if (v[i] > mean) last_above = i;
    if (v[i] > mean + band && state != 1) {
      if (state == -1) c.rising.push_back(CrossingAt(v, last_below + 1, mean));
      state = 1;
    } else if (v[i] < mean - band && state != -1) {
      if (state == 1) c.falling.push_back(CrossingAt(v, last_above + 1, mean));
      state = -1;
    }
  }
  return c;
}

bool EvenlySpaced(const std::vector<double>& edges) {
  const size_t n = edges.size() - 1;
  const double mean = (edges.back() - edges.front()) / static_cast<double>(n);
  for (size_t i = 0; i < n; ++i)
    if (std::fabs(edges[i + 1] - edges[i] - mean) > kMaxPeriodSpread * mean) return false;
  return true;
}

// High time of each whole period: from its rising crossing to the first
// falling one after it.
double HighShare(const std::vector<double>& rising, const std::vector<double>& falling) {
  double high = 0;
  for (size_t i = 0; i + 1 < rising.size(); ++i) {
    auto f = std::upper_bound(falling.begin(), falling.end(), rising[i]);
    if (f == falling.end() || *f > rising[i + 1]) return -1;
    high += *f - rising[i];
  }
  return high / (rising.back() - rising.front());
}

void MeasurePeriod(const std::vector<double>& v, double rate, Measurements& m) {
  const double band = std::max(kHysteresisShare * m.vpp_v / 2, kMinHysteresisVolts);
  if (m.vpp_v < 2 * band) return;  // the swing does not leave the band
  const Crossings c = FindCrossings(v, m.mean_v, band);
  if (c.rising.size() < 2 || !EvenlySpaced(c.rising)) return;
  const double duty = HighShare(c.rising, c.falling);
  if (duty < 0) return;
  m.periodic = true;
  m.periods = static_cast<int>(c.rising.size() - 1);
  m.frequency_hz = m.periods * rate / (c.rising.back() - c.rising.front());
  m.duty = duty;
}

}  // namespace

Measurements Measure(const std::vector<double>& volts, double sample_rate_hz) {
  Measurements m;
  m.samples = volts.size();
  if (volts.empty()) return m;
  const auto [lo, hi] = std::minmax_element(volts.begin(), volts.end());
  m.min_v = *lo;
  m.max_v = *hi;
  m.vpp_v = m.max_v - m.min_v;
  double sum = 0, squares = 0;
  for (double x : volts) {
    sum += x;
    squares += x * x;
  }
  m.mean_v = sum / static_cast<double>(volts.size());
  m.rms_v = std::sqrt(squares / static_cast<double>(volts.size()));
  if (sample_rate_hz > 0) MeasurePeriod(volts, sample_rate_hz, m);
  return m;
}

std::string DescribeMeasurements(const Measurements& m) {
  if (m.samples == 0) return "no samples";
  char text[200];
  int n = std::snprintf(text, sizeof text,
                        "min %.3f V, max %.3f V, Vpp %.3f V, mean %.3f V, RMS %.3f V, ", m.min_v,
                        m.max_v, m.vpp_v, m.mean_v, m.rms_v);
  if (m.periodic)
    std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "%.2f Hz, duty %.1f %%",
                  m.frequency_hz, m.duty * 100);
  else std::snprintf(text + n, sizeof text - static_cast<size_t>(n), "no period found");
  return text;
}

}  // namespace capture
