// Where in a block the next buffer starts: at a trigger edge, at once
// (manual trigger, free-run), or after the auto-mode wait runs out.
#include <algorithm>
#include <cstdint>

#include "host_records/edge_rule.h"
#include "scope/param_slots.h"
#include "scope/scope_device.h"
#include "scope/trigger_modes.h"

namespace voltlink {
namespace {

constexpr int32_t kNoStart = -1;

// A block with no sample on one side of the level holds no edge of either
// kind. One min/max pass settles that for a signal that stays on one side,
// the usual case while waiting for a trigger.
bool LevelIsCrossable(const int16_t* s, uint32_t n, int16_t level) {
  int16_t low = INT16_MAX;
  int16_t high = INT16_MIN;
  for (uint32_t k = 0; k < n; ++k) {
    low = std::min(low, s[k]);
    high = std::max(high, s[k]);
  }
  return low < level && high > level;
}

// Otherwise windows are tested a chunk at a time without branching, which
// the compiler turns into vector compares; only a chunk that holds a match
// is walked again one window at a time to find the first.
constexpr uint32_t kChunk = 64;

template <typename Edge>
bool AnyInChunk(const int16_t* s, int16_t level) {
  unsigned char any = 0;
  for (uint32_t k = 0; k < kChunk; ++k) any |= Edge::Match(s + k, level);
  return any != 0;
}

template <typename Edge>
int32_t FirstWindow(const int16_t* s, uint32_t windows, int16_t level) {
  uint32_t i = 0;
  while (i + kChunk <= windows && !AnyInChunk<Edge>(s + i, level)) i += kChunk;
  // The windows left over all lie in the block's last whole chunk.
  bool inTail = i + kChunk > windows;
  if (inTail && windows >= kChunk && !AnyInChunk<Edge>(s + windows - kChunk, level))
    return kNoStart;
  for (; i < windows; ++i)
    if (Edge::Match(s + i, level)) return static_cast<int32_t>(i);
  return kNoStart;
}

int32_t SearchEdge(const int16_t* s, uint32_t n, int32_t level, TriggerEdge edge) {
  // Windows stop one short of the block's end: the window ending at the
  // last sample is not examined, and none spans two blocks.
  uint32_t windows = n > kEdgeSamples ? n - kEdgeSamples : 0;
  // A level beyond the 16-bit range is never crossed (the outer samples
  // would have to lie on both sides of it); inside it, 16-bit compares give
  // the same answers as 32-bit ones.
  if (windows == 0 || level < INT16_MIN || level > INT16_MAX) return kNoStart;
  int16_t l16 = static_cast<int16_t>(level);
  if (!LevelIsCrossable(s, n, l16)) return kNoStart;
  if (edge == TriggerEdge::Rising) return FirstWindow<RisingEdge>(s, windows, l16);
  if (edge == TriggerEdge::Falling) return FirstWindow<FallingEdge>(s, windows, l16);
  return kNoStart;
}

}  // namespace

int32_t BusPirateScope::FindTrigger(const int16_t* s, uint32_t n) {
  // The level is taken before the boundary copy, the type after it.
  const int32_t level = LoadSlot(current.triggerLevel);
  ApplyUpcoming();
  const TriggerMode mode = triggerMode;
  int32_t result;
  if (forceTrigger) {
    result = 0;
  } else if (mode == TriggerMode::FreeRun) {
    return 0;
  } else {
    result = SearchEdge(s, n, level, static_cast<TriggerEdge>(LoadSlot(current.triggerType)));
  }
  if (mode != TriggerMode::Auto) return result;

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
