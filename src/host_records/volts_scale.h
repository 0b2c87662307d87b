// What the host's numbers mean in volts: one converter count is 6.6/1024 V
// (the Bus Pirate's 3.3 V reference behind its divider by two), the stored
// calibration moves and scales counts before that, and the trigger level
// the host sets is in hundredths of full scale. The device description,
// the level setter and the capture tool's volts all read these, so the
// plug-in and what a tool shows of its samples cannot drift apart.
#pragma once

#include <cstdint>

namespace voltlink {

constexpr int32_t kFullScaleCounts = 1024;
constexpr double kFullScaleVolts = 6.6;
constexpr double kVoltsPerCount = kFullScaleVolts / kFullScaleCounts;

// The calibration as the host applies it: the offset in counts first, then
// the gain, then the volts of a count.
constexpr double CalibratedVolts(double counts, int32_t offset, double gain) {
  return (counts + offset) * gain * kVoltsPerCount;
}

// Hundredths of full scale to converter counts, truncated toward zero.
// Worked in 64 bits so an absurd host value cannot overflow; saturates.
constexpr int32_t LevelCounts(int32_t hundredths) {
  int64_t counts = int64_t{hundredths} * kFullScaleCounts / 100;
  if (counts > INT32_MAX) return INT32_MAX;
  if (counts < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(counts);
}

}  // namespace voltlink
