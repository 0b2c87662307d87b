#include "measurements.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host_records/volts_scale.h"

namespace capture {
namespace {

// One converter count: a band narrower than this is noise, not signal.
constexpr double kCountVolts = voltlink::kVoltsPerCount;
// The hysteresis band either side of the mid level: this share of the
// peak-to-peak swing, and at least two counts (the noise of a 10-bit
// converter on a still signal is about one).
constexpr double kHysteresisShare = 0.1;
constexpr double kMinHysteresisVolts = 2 * kCountVolts;
// Whole periods may differ this much from their mean length before the
// crossings count as irregular (noise, not a repeating signal).
constexpr double kMaxPeriodSpread = 0.2;

struct Crossings {
  std::vector<double> rising;  // fractional sample positions
  std::vector<double> falling;
};

// Where the signal passes `level` between samples i-1 and i, by linear
// interpolation; v[i-1] <= level < v[i] or the mirror of it.
double CrossingAt(const std::vector<double>& v, size_t i, double level) {
  const double a = v[i - 1], b = v[i];
  return static_cast<double>(i - 1) + (level - a) / (b - a);
}

// A Schmitt trigger around the mid level: a crossing counts once the
// signal leaves the band on the far side, and is placed where it last
// passed the level itself. The side the first sample lies on counts as
// where the signal came from, so a crossing soon after the buffer's start
// is not lost; one that the buffer's end cuts before the band is left is.
Crossings FindCrossings(const std::vector<double>& v, double mid, double band) {
  Crossings c;
  int state = v[0] < mid ? -1 : v[0] > mid ? 1 : 0;  // -1 below, +1 above, 0 not known
  size_t last_below = 0, last_above = 0;             // last sample at or below / above the level
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] <= mid) last_below = i;
    else last_above = i;
    if (v[i] > mid + band && state != 1) {
      if (state == -1) c.rising.push_back(CrossingAt(v, last_below + 1, mid));
      state = 1;
    } else if (v[i] < mid - band && state != -1) {
      if (state == 1) c.falling.push_back(CrossingAt(v, last_above + 1, mid));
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

// The value between samples, on the straight line joining them.
double At(const std::vector<double>& v, double x) {
  const size_t i = static_cast<size_t>(x);
  if (i + 1 >= v.size()) return v.back();
  return v[i] + (x - static_cast<double>(i)) * (v[i + 1] - v[i]);
}

// The integrals of the signal and of its square from position a to b
// (trapezoids on the samples, the ends cut where the crossings lie), for
// the mean and RMS over exactly the whole periods.
struct Integrals {
  double x = 0, x2 = 0;
  void Add(double width, double fa, double fb) {
    x += width * (fa + fb) / 2;
    x2 += width * (fa * fa + fb * fb) / 2;
  }
};

Integrals Integrate(const std::vector<double>& v, double a, double b) {
  Integrals s;
  double from = a;
  while (from < b) {
    const double to = std::min(b, std::floor(from) + 1);
    s.Add(to - from, At(v, from), At(v, to));
    from = to;
  }
  return s;
}

// The whole periods between the crossings of one direction (`edges`); the
// other direction's crossings (`opposite`) split each period into its two
// halves. `rising` says which half begins a period high.
void MeasureWholePeriods(const std::vector<double>& v, double rate,
                         const std::vector<double>& edges, const std::vector<double>& opposite,
                         bool rising, Measurements& m) {
  const double span = edges.back() - edges.front();
  double high = 0;
  for (size_t i = 0; i + 1 < edges.size(); ++i) {
    // The Schmitt trigger alternates, so each period holds one opposite crossing.
    const double half = *std::upper_bound(opposite.begin(), opposite.end(), edges[i]) - edges[i];
    high += rising ? half : edges[i + 1] - edges[i] - half;
  }
  const Integrals s = Integrate(v, edges.front(), edges.back());
  m.periodic = true;
  m.periods = static_cast<int>(edges.size() - 1);
  m.frequency_hz = m.periods * rate / span;
  m.period_s = 1 / m.frequency_hz;
  m.duty = high / span;
  m.mean_v = s.x / span;
  m.rms_v = std::sqrt(std::max(0.0, s.x2 / span));
}

void MeasurePeriod(const std::vector<double>& v, double rate, Measurements& m) {
  const double band = std::max(kHysteresisShare * m.vpp_v, kMinHysteresisVolts);
  if (m.vpp_v < 2 * band) return;  // the swing does not leave the band
  const double mid = (m.max_v + m.min_v) / 2;
  const Crossings c = FindCrossings(v, mid, band);
  // The direction with more crossings holds more whole periods.
  const bool rising = c.rising.size() >= c.falling.size();
  const std::vector<double>& edges = rising ? c.rising : c.falling;
  if (edges.size() < 2 || !EvenlySpaced(edges)) return;
  MeasureWholePeriods(v, rate, edges, rising ? c.falling : c.rising, rising, m);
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

namespace {

// "19.99 ms" or "2.000 s".
std::string PeriodText(double seconds) {
  char text[32];
  if (seconds < 1) std::snprintf(text, sizeof text, "%.2f ms", seconds * 1000);
  else std::snprintf(text, sizeof text, "%.3f s", seconds);
  return text;
}

}  // namespace

std::string DescribeMeasurements(const Measurements& m) {
  if (m.samples == 0) return "no samples";
  char text[256];
  int n = std::snprintf(text, sizeof text, "min %.3f V, max %.3f V, Vpp %.3f V, ", m.min_v, m.max_v,
                        m.vpp_v);
  const size_t room = sizeof text - static_cast<size_t>(n);
  if (m.periodic)
    std::snprintf(text + n, room,
                  "cycle mean %.3f V, cycle RMS %.3f V (%d whole period%s), %.2f Hz, period %s, "
                  "duty %.1f %%",
                  m.mean_v, m.rms_v, m.periods, m.periods == 1 ? "" : "s", m.frequency_hz,
                  PeriodText(m.period_s).c_str(), m.duty * 100);
  else
    std::snprintf(text + n, room, "mean %.3f V, RMS %.3f V over all samples, no period found",
                  m.mean_v, m.rms_v);
  return text;
}

}  // namespace capture
