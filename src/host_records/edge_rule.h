// What the host's trigger type and level mean on the samples: an edge is
// four consecutive samples crossing the level; for rising the first below
// it, the second at most at it, the third at least at it, the fourth above
// it; falling mirrors that. A single noisy sample across the level is no
// edge. The scope's trigger search and the capture tool's edge marks both
// follow this, so a buffer the plug-in started at an edge is marked so.
#pragma once

#include <cstdint>

namespace voltlink {

constexpr uint32_t kEdgeSamples = 4;

// Written with & rather than && so that a search over many windows
// compiles to vector compares.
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

}  // namespace voltlink
