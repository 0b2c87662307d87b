// What a finished capture measured: the signal's levels and period in volts
// (calibrated), and the device's own pace when it is not the nominal one.
#pragma once

#include <string>
#include <vector>

#include "capture_info.h"
#include "capture_session.h"
#include "measurements.h"

namespace capture {

// Shorter than this, a stream's pace is too uncertain to trust (a Windows
// driver's bursts come about 0.35 s apart).
inline constexpr double kPaceMinSeconds = 2.0;
// A measured rate this far from the nominal one is worth saying.
inline constexpr double kRateTolerance = 0.01;

// The rate the outputs use: the measured one when it is known and off the
// nominal 5720 by more than kRateTolerance, else 5720.
double RateFor(const StreamPace& pace);
// The measured rate's distance from the nominal one, as a fraction.
double RateDeviation(const StreamPace& pace);

// Extremes over every sample; in free-run the buffers are one signal, in the
// triggered modes each buffer is measured on its own and the whole periods
// of all of them are combined (frequency, duty, cycle mean and RMS).
Measurements MeasureCapture(const CaptureInfo& info, const std::vector<Buffer>& buffers,
                            double rate);

// "sample rate 6398 Hz measured over 3.2 s, 11.9 % above the nominal 5720 Hz"
// (empty when it is within kRateTolerance or not known).
std::string DescribeRate(const StreamPace& pace);

}  // namespace capture
