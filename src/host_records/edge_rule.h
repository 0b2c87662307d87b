// What the host's trigger type and level mean on the samples. An edge is a
// window of four consecutive samples that ends beyond the level; for rising:
//   - a fast edge: the first below the level, the second at most at it, the
//     third at least at it, the fourth above it;
//   - a rest on the level: the first three exactly at the level, the fourth
//     above it, where the signal came to the level from below (the last
//     sample before the window that is not at the level lies below it).
// Falling mirrors both. The buffer begins with the window's first sample:
// for a fast edge where it always did; for a signal that rests on the level
// for two samples or more, three samples before the first one beyond it.
//
// What it keeps out: a single noisy sample across the level (a fast edge
// needs two samples on each side that are not on the wrong one), and a
// signal that only touches the level (no sample beyond it follows) or comes
// back to it from beyond (a rest reached from above is no rising edge).
//
// Each window is examined once the sample after it has arrived, so windows
// span the blocks the stream arrives in: a buffer may begin with the last
// samples of the previous block. Where the first window of a fast edge spans
// two blocks and its second lies in the later one, the buffer begins at the
// second, as it did when no window spanned two blocks.
//
// The scope's trigger search and the capture tool's edge marks both follow
// this, so a buffer the plug-in started at an edge is marked so.
#pragma once

#include <cstdint>

namespace voltlink {

constexpr uint32_t kEdgeSamples = 4;

// The side of the level a sample lies on: -1 below, +1 above, 0 at it (or,
// for the last sample off the level, not known).
using LevelSide = int8_t;
constexpr LevelSide kBelow = -1, kAbove = 1, kSideUnknown = 0;

template <typename Level>
constexpr LevelSide SideOf(int32_t sample, Level level) {
  return sample < level ? kBelow : (sample > level ? kAbove : kSideUnknown);
}

// Written with & rather than && so that a search over many windows
// compiles to vector compares.
struct RisingEdge {
  static constexpr LevelSide kFrom = kBelow;
  template <typename Level>
  static constexpr bool Fast(const int16_t* w, Level level) {
    return (w[0] < level) & (w[1] <= level) & (w[2] >= level) & (w[3] > level);
  }
  template <typename Level>
  static constexpr bool Rest(const int16_t* w, Level level) {
    return (w[0] == level) & (w[1] == level) & (w[2] == level) & (w[3] > level);
  }
};
struct FallingEdge {
  static constexpr LevelSide kFrom = kAbove;
  template <typename Level>
  static constexpr bool Fast(const int16_t* w, Level level) {
    return (w[0] > level) & (w[1] >= level) & (w[2] <= level) & (w[3] < level);
  }
  template <typename Level>
  static constexpr bool Rest(const int16_t* w, Level level) {
    return (w[0] == level) & (w[1] == level) & (w[2] == level) & (w[3] < level);
  }
};

// The window at `w` is an edge, given the side of the level the signal was
// on last before the window (`cameFrom`, kSideUnknown when not known).
template <typename Edge, typename Level>
constexpr bool IsEdge(const int16_t* w, Level level, LevelSide cameFrom) {
  return Edge::Fast(w, level) || (Edge::Rest(w, level) && cameFrom == Edge::kFrom);
}

}  // namespace voltlink
