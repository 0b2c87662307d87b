// Where in a block the next buffer starts: at a trigger edge, at once
// (manual trigger, free-run), or after the auto-mode wait runs out.
#include <cstdint>

#include "scope/param_slots.h"
#include "scope/scope_device.h"

namespace voltlink {
namespace {

constexpr uint8_t kAutoMode = 2;
constexpr uint8_t kFreeRunMode = 3;
constexpr int32_t kNoStart = -1;

// Each edge needs its first and last sample strictly on either side of the
// level, the two inner ones on or beyond it.
struct Rising {
  static bool Match(const int16_t* w, int16_t level) {
    return (w[0] < level) & (w[1] <= level) & (w[2] >= level) & (w[3] > level);
  }
};
struct Falling {
  static bool Match(const int16_t* w, int16_t level) {
    return (w[0] > level) & (w[1] >= level) & (w[2] <= level) & (w[3] < level);
  }
};

// Windows are tested a chunk at a time without branching, which the
// compiler turns into vector compares; only a chunk that holds a match is
// walked again one window at a time to find the first.
template <typename Edge>
int32_t FirstWindow(const int16_t* s, uint32_t windows, int16_t level) {
  constexpr uint32_t kChunk = 16;
  uint32_t i = 0;
  for (; i + kChunk <= windows; i += kChunk) {
    bool any = false;
    for (uint32_t k = 0; k < kChunk; ++k) any |= Edge::Match(s + i + k, level);
    if (any) break;
  }
  for (; i < windows; ++i)
    if (Edge::Match(s + i, level)) return static_cast<int32_t>(i);
  return kNoStart;
}

int32_t SearchEdge(const int16_t* s, uint32_t n, int32_t level, uint8_t type) {
  // Windows stop one short of the block's end: the window ending at the
  // last sample is not examined, and none spans two blocks.
  uint32_t windows = n > 4 ? n - 4 : 0;
  // A level beyond the 16-bit range is never crossed (the outer samples
  // would have to lie on both sides of it); inside it, 16-bit compares give
  // the same answers as 32-bit ones.
  if (level < INT16_MIN || level > INT16_MAX) return kNoStart;
  int16_t l16 = static_cast<int16_t>(level);
  if (type == 0) return FirstWindow<Rising>(s, windows, l16);
  if (type == 1) return FirstWindow<Falling>(s, windows, l16);
  return kNoStart;
}

}  // namespace

int32_t BusPirateScope::FindTrigger(const int16_t* s, uint32_t n) {
  // The level is taken before the boundary copy, the type after it.
  const int32_t level = LoadSlot(current.triggerLevel);
  ApplyUpcoming();
  const uint8_t mode = triggerMode;
  int32_t result;
  if (forceTrigger) {
    result = 0;
  } else if (mode == kFreeRunMode) {
    return 0;
  } else {
    result = SearchEdge(s, n, level, LoadSlot(current.triggerType));
  }
  if (mode != kAutoMode) return result;

  if (result != kNoStart) {
    autoWaitCount = 0;
    return result;
  }
  uint32_t waited = autoWaitCount + n;
  autoWaitCount = waited;
  if (waited >= 3u * static_cast<uint32_t>(LoadSlot(upcoming.bufferSize))) {
    autoWaitCount = 0;
    return 0;
  }
  return kNoStart;
}

}  // namespace voltlink
