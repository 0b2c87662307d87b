// The scope's trigger modes and edges. Their numbers are those of the
// settings file, the settings record and the device description's lists
// (2 = auto); the host's trigger-mode index (2 = single) is a numbering of
// its own, translated once, at the export.
#pragma once

#include <cstdint>

namespace voltlink {

enum class TriggerMode : uint8_t { Single = 0, Normal = 1, Auto = 2, FreeRun = 3 };
enum class TriggerEdge : uint8_t { Rising = 0, Falling = 1 };

// The byte a record slot or a device-description list holds for it.
constexpr uint8_t ToByte(TriggerMode mode) { return static_cast<uint8_t>(mode); }
constexpr uint8_t ToByte(TriggerEdge edge) { return static_cast<uint8_t>(edge); }

// An edge is four consecutive samples crossing the level: for rising the
// first below it, the second at most at it, the third at least at it, the
// fourth above it; falling mirrors that. A single noisy sample across the
// level is no edge. Written with & rather than && so that a search over
// many windows compiles to vector compares; the capture tool marks the
// buffers that begin with one by the same rule.
constexpr uint32_t kEdgeSamples = 4;

struct RisingEdge {
  template <typename Level>
  static constexpr bool Match(const int16_t* w, Level level) {
    return (w[0] < level) & (w[1] <= level) & (w[2] >= level) & (w[3] > level);
  }
};
struct FallingEdge {
  template <typename Level>
  static constexpr bool Match(const int16_t* w, Level level) {
    return (w[0] > level) & (w[1] >= level) & (w[2] <= level) & (w[3] < level);
  }
};

// True when the kEdgeSamples samples at `w` make an edge of that kind.
template <typename Level>
constexpr bool EdgeAt(const int16_t* w, Level level, TriggerEdge edge) {
  return edge == TriggerEdge::Rising ? RisingEdge::Match(w, level) : FallingEdge::Match(w, level);
}

}  // namespace voltlink
