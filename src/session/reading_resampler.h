// Turns readings taken one request at a time, each stamped with the moment
// it was taken, into samples on the host's 5720 samples/s time axis. Each
// output sample lies at its own time on that axis, and its value is the
// straight line between the two readings around it (linear interpolation:
// at about 300 readings/s a step-wise hold would put up to 19 copies of one
// reading in a row, drawing stairs where the signal is smooth, and would
// shift every edge by up to one reading interval).
#pragma once

#include <cstdint>

namespace voltlink::session {

// The host's scale: counts = round(mV * 1024 / 6600), within 0..1023.
int16_t CountsFromMillivolts(double mv);

class ReadingResampler {
 public:
  // Between two readings further apart than this the line would be made
  // up: the axis starts again at the later one instead (a device that did
  // not answer for a while shows a cut, never invented samples).
  static constexpr uint64_t kLongestGapUs = 100000;
  // The most samples one Add can write: a gap just short of the longest.
  static constexpr uint32_t kMostSamplesPerReading = 573;

  // Adds a reading of `mv` taken at `timeUs` (a monotonic clock) and writes
  // the samples that lie up to it into `out` (room for
  // kMostSamplesPerReading); returns how many. A reading not later than the
  // one before is ignored.
  uint32_t Add(uint64_t timeUs, double mv, int16_t* out);

 private:
  bool have_ = false;
  uint64_t startUs_ = 0;  // the axis' sample 0
  uint64_t next_ = 0;     // index of the next sample to write
  uint64_t lastUs_ = 0;
  double lastMv_ = 0;
};

}  // namespace voltlink::session
