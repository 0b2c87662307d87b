// What a scope's measurement row shows for a run of samples, in volts, by
// the definitions bench scopes use: extremes; frequency, period and duty
// cycle from crossings of the mid level; mean and RMS over whole periods
// (cycle mean, cycle RMS) when there is one. Pure arithmetic: the one home
// of these figures for the CSV, the summary, the plot title and the live
// page.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace capture {

struct Measurements {
  size_t samples = 0;
  double min_v = 0, max_v = 0, vpp_v = 0;
  // With `periodic`, over the whole periods (cycle mean, cycle RMS); else
  // over every sample. RMS includes the DC part, as a DC-coupled scope's.
  double mean_v = 0, rms_v = 0;
  bool periodic = false;    // at least one whole period was found
  int periods = 0;          // whole periods counted
  double frequency_hz = 0;  // over the whole periods
  double period_s = 0;      // 1 / frequency_hz
  double duty = 0;          // 0..1: share of each period above the mid level
};

// `volts` are equally spaced at `sample_rate_hz` (0: levels only, no
// period). The mid level is (max + min) / 2; a crossing counts once the
// signal leaves a hysteresis band around it on the far side (10 % of Vpp,
// at least two converter counts either side), so the noise of 10-bit
// samples at the level is no crossing. A whole period runs from a crossing
// to the next one in the same direction; crossings that do not repeat
// evenly (noise) make no period.
Measurements Measure(const std::vector<double>& volts, double sample_rate_hz);

// One line: "min 0.512 V, max 2.790 V, Vpp 2.278 V, cycle mean 1.650 V,
// cycle RMS 1.810 V (12 whole periods), 50.02 Hz, period 19.99 ms, duty
// 50.1 %" or "…, mean 1.702 V, RMS 1.850 V over all samples, no period
// found".
std::string DescribeMeasurements(const Measurements& m);

}  // namespace capture
