// How the device's numbers become volts and seconds, and where a buffer's
// trigger edge is: what the CSV, the plot and the summaries all read.
#pragma once

#include <cstdint>
#include <vector>

namespace capture {

inline constexpr double kSampleRate = 5720.0;      // samples per second
inline constexpr double kVoltsPerCount = 6.6 / 1024.0;
inline constexpr double kFullScaleVolts = 6.6;

// The .cfg's calibration as the host applies it: the offset in counts is
// added first, then the gain scales the result.
struct Calibration {
  int32_t offset = 0;
  float gain = 1.0f;
  double Volts(double counts) const { return (counts + offset) * gain * kVoltsPerCount; }
};

// The plug-in compares samples with the level in counts: percent of 1024.
inline int32_t LevelCounts(int percent) { return static_cast<int32_t>(percent * 1024 / 100); }

// A level no 0..1023 signal can cross: nothing lies below 0 or above 1023.
inline bool LevelUncrossable(int percent) { return percent <= 0 || percent >= 100; }

// True when the buffer opens with the four-sample crossing the plug-in
// triggers on; a buffer that does not was started by the auto timeout or
// by a manual trigger.
inline bool StartsAtEdge(const std::vector<int16_t>& s, int32_t level, int edge) {
  if (s.size() < 4) return false;
  if (edge == 0) return s[0] < level && s[1] <= level && s[2] >= level && s[3] > level;
  return s[0] > level && s[1] >= level && s[2] <= level && s[3] < level;
}

}  // namespace capture
