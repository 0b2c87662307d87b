// How the device's numbers become volts and seconds, and where a buffer's
// trigger edge is: what the CSV, the plot and the summaries all read. The
// facts themselves are the plug-in's: the rate of the wire, and from the
// host's records the volts scale, the level conversion and the edge rule.
#pragma once

#include <cstdint>
#include <vector>

#include "common/host_indices.h"
#include "host_records/edge_rule.h"
#include "host_records/volts_scale.h"
#include "protocol/bitbang_wire.h"

namespace capture {

inline constexpr double kSampleRate = bitbang::kSamplesPerSecond;  // samples per second
inline constexpr double kFullScaleVolts = voltlink::kFullScaleVolts;

// The .cfg's calibration as the host applies it.
struct Calibration {
  int32_t offset = 0;
  float gain = 1.0f;
  double Volts(double counts) const { return voltlink::CalibratedVolts(counts, offset, gain); }
};

// The plug-in compares samples with the level in counts.
inline int32_t LevelCounts(int percent) { return voltlink::LevelCounts(percent); }

// The level setter takes whole percent in this range (of full scale).
inline constexpr int kLevelMinPercent = -100, kLevelMaxPercent = 100;
// A level no 0..1023 signal can cross: nothing lies below 0 or above 1023.
inline constexpr int kLevelCrossableMin = 1, kLevelCrossableMax = 99;
inline bool LevelUncrossable(int percent) {
  return percent < kLevelCrossableMin || percent > kLevelCrossableMax;
}

// True when the buffer opens with the crossing the plug-in triggers on
// (the host's edge index); a buffer that does not was started by the
// auto timeout or by a manual trigger. A buffer that opens resting on the
// level holds no sample from before the rest, so which side the signal
// came from is taken to be the edge's own: the plug-in begins no buffer
// there otherwise unless the timeout or a manual trigger did.
inline bool StartsAtEdge(const std::vector<int16_t>& s, int32_t level, int edge) {
  if (s.size() < voltlink::kEdgeSamples) return false;
  return edge == common::kRisingEdge
             ? voltlink::IsEdge<voltlink::RisingEdge>(s.data(), level, voltlink::kBelow)
             : voltlink::IsEdge<voltlink::FallingEdge>(s.data(), level, voltlink::kAbove);
}

}  // namespace capture
