// What a scope's measurement row shows for a run of samples, in volts:
// extremes, mean and RMS, and the period of a repeating signal. Pure
// arithmetic, shared by the capture summary and the live page.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace capture {

struct Measurements {
  size_t samples = 0;
  double min_v = 0, max_v = 0, vpp_v = 0, mean_v = 0, rms_v = 0;
  bool periodic = false;    // at least one whole period was found
  int periods = 0;          // whole periods counted
  double frequency_hz = 0;  // over the whole periods
  double duty = 0;          // 0..1: share of each period above the mean level
};

// `volts` are equally spaced at `sample_rate_hz`. RMS is the true RMS of the
// samples (DC included), as a DC-coupled scope reports it. The period comes
// from crossings of the mean level through a hysteresis band, so the noise
// of 10-bit samples near the mean does not count as crossings; a run whose
// crossings do not repeat evenly has no period.
Measurements Measure(const std::vector<double>& volts, double sample_rate_hz);

// One line: "min 0.512 V, max 2.790 V, Vpp 2.278 V, mean 1.650 V,
// RMS 1.810 V, 50.02 Hz, duty 50.1 %" or "…, no period found".
std::string DescribeMeasurements(const Measurements& m);

}  // namespace capture
