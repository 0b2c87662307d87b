// Where the next buffer starts: at a trigger edge (edge_rule.h), at once
// (manual trigger, free-run), or after the auto-mode wait runs out.
#include <algorithm>
#include <cstdint>

#include "host_records/edge_rule.h"
#include "scope/param_slots.h"
#include "scope/scope_device.h"
#include "scope/stream_tail.h"
#include "host_records/trigger_modes.h"

namespace voltlink {
namespace {

constexpr int32_t kNoStart = BusPirateScope::kNoStart;
constexpr uint32_t kTail = StreamTail::kLength;

// The side of the level of the last sample before s[i] that is not at it,
// looking back into the tail when the block holds none.
LevelSide SideBeforeInBlock(const int16_t* s, uint32_t i, int16_t level, const StreamTail& tail) {
  for (uint32_t k = i; k-- > 0;)
    if (s[k] != level) return SideOf(s[k], level);
  return tail.SideBefore(kTail, level);
}

// The windows that begin in the tail and end in the block (or end the tail,
// with the block's first sample after them). Each ends beyond the level, so
// most blocks are settled by their first three samples and the tail's last.
template <typename Edge>
int32_t SeamWindow(const int16_t* s, uint32_t n, int16_t level, const StreamTail& tail) {
  const uint32_t first = kTail - tail.Startable();
  const uint32_t end = std::min(kTail, n);  // a window's next sample must be in the block
  if (first >= end) return kNoStart;
  // The windows' last samples: the tail's last, then the block's first ones.
  const LevelSide to = -Edge::kFrom;
  bool beyond = SideOf(tail.Samples()[kTail - 1], level) == to;
  for (uint32_t k = 0; k + 1 < end; ++k) beyond |= SideOf(s[k], level) == to;
  if (!beyond) return kNoStart;
  int16_t row[kTail + kEdgeSamples - 1];
  std::copy(tail.Samples(), tail.Samples() + kTail, row);
  std::copy(s, s + std::min(n, kEdgeSamples - 1), row + kTail);
  for (uint32_t p = first; p < end; ++p) {
    const int16_t* w = row + p;
    if (Edge::Fast(w, level) || (Edge::Rest(w, level) && tail.SideBefore(p, level) == Edge::kFrom))
      return static_cast<int32_t>(p) - static_cast<int32_t>(kTail);
  }
  return kNoStart;
}

// A block with no sample on the side an edge comes from holds one edge at
// most: a rest that began before the block and ends at its first sample
// beyond the level.
template <typename Edge>
int32_t LeadingRest(const int16_t* s, uint32_t windows, int16_t level, const StreamTail& tail) {
  uint32_t r = 0;
  while (r < windows + kEdgeSamples - 1 && s[r] == level) ++r;
  if (r < kEdgeSamples - 1 || r - (kEdgeSamples - 1) >= windows) return kNoStart;
  const uint32_t i = r - (kEdgeSamples - 1);
  return IsEdge<Edge>(s + i, level, tail.SideBefore(kTail, level)) ? static_cast<int32_t>(i)
                                                                   : kNoStart;
}

// Otherwise windows are tested a chunk at a time without branching, which
// the compiler turns into vector compares; only a chunk that holds a
// candidate is walked again one window at a time to find the first edge.
// Without a sample on the level the candidates are the fast edges; with
// one, also the rests whose sample before is not beyond the level (right
// after one, a rest was reached from the wrong side), and a few windows
// more: that test needs the sample before the window.
constexpr uint32_t kChunk = 64;

inline bool Candidate(RisingEdge, const int16_t* w, int16_t l) {
  return ((w[-1] <= l) | (w[0] < l)) & (w[0] <= l) & (w[1] <= l) & (w[2] >= l) & (w[3] > l);
}
inline bool Candidate(FallingEdge, const int16_t* w, int16_t l) {
  return ((w[-1] >= l) | (w[0] > l)) & (w[0] >= l) & (w[1] >= l) & (w[2] <= l) & (w[3] < l);
}

template <typename Edge, bool kRests>
bool AnyInChunk(const int16_t* s, int16_t level) {
  unsigned char any = 0;
  for (uint32_t k = 0; k < kChunk; ++k)
    any |= kRests ? Candidate(Edge{}, s + k, level) : Edge::Fast(s + k, level);
  return any != 0;
}

template <typename Edge>
bool EdgeAt(const int16_t* s, uint32_t i, int16_t level, const StreamTail& tail) {
  if (Edge::Fast(s + i, level)) return true;
  return Edge::Rest(s + i, level) && SideBeforeInBlock(s, i, level, tail) == Edge::kFrom;
}

// Window 0 on its own (a chunk may need the sample before a window), then
// the chunks from window 1.
template <typename Edge>
int32_t FirstWindow(const int16_t* s, uint32_t windows, int16_t level, const StreamTail& tail) {
  if (EdgeAt<Edge>(s, 0, level, tail)) return 0;
  uint32_t i = 1;
  for (;;) {
    while (i + kChunk <= windows && !AnyInChunk<Edge, true>(s + i, level)) i += kChunk;
    // The windows left over all lie in the block's last whole chunk.
    bool inTail = i + kChunk > windows;
    if (inTail && windows > kChunk && !AnyInChunk<Edge, true>(s + windows - kChunk, level))
      return kNoStart;
    const uint32_t end = inTail ? windows : i + kChunk;
    for (; i < end; ++i)
      if (EdgeAt<Edge>(s, i, level, tail)) return static_cast<int32_t>(i);
    // Candidates that were no edge: go on with the next chunk.
    if (inTail) return kNoStart;
  }
}

// Without a sample on the level there is no rest: the fast windows alone,
// tested a chunk at a time as above.
template <typename Edge>
int32_t FirstFastWindow(const int16_t* s, uint32_t windows, int16_t level) {
  uint32_t i = 0;
  while (i + kChunk <= windows && !AnyInChunk<Edge, false>(s + i, level)) i += kChunk;
  bool inTail = i + kChunk > windows;
  if (inTail && windows >= kChunk && !AnyInChunk<Edge, false>(s + windows - kChunk, level))
    return kNoStart;
  for (; i < windows; ++i)
    if (Edge::Fast(s + i, level)) return static_cast<int32_t>(i);
  return kNoStart;
}

template <typename Edge>
int32_t Search(const int16_t* s, uint32_t n, int16_t level, const StreamTail& tail) {
  int32_t seam = SeamWindow<Edge>(s, n, level, tail);
  const uint32_t windows = n > kEdgeSamples ? n - kEdgeSamples : 0;
  if (seam != kNoStart) {
    // A fast edge whose second window is the block's first starts there.
    if (seam == -1 && windows > 0 && Edge::Fast(s, level)) return 0;
    return seam;
  }
  if (windows == 0) return kNoStart;
  // One pass settles most blocks: every window ends beyond the level;
  // without a sample on the side an edge comes from only a rest begun
  // before the block can end in it; without one on the level, no rest.
  int16_t low = INT16_MAX;
  int16_t high = INT16_MIN;
  int16_t onLevel = 0;  // 16 bits wide, as the samples, so the pass stays one vector loop
  for (uint32_t k = 0; k < n; ++k) {
    low = std::min(low, s[k]);
    high = std::max(high, s[k]);
    onLevel |= static_cast<int16_t>(s[k] == level);
  }
  const int16_t from = Edge::kFrom == kBelow ? low : high;
  const int16_t to = Edge::kFrom == kBelow ? high : low;
  if (SideOf(to, level) != -Edge::kFrom) return kNoStart;
  if (SideOf(from, level) != Edge::kFrom) return LeadingRest<Edge>(s, windows, level, tail);
  return onLevel ? FirstWindow<Edge>(s, windows, level, tail)
                 : FirstFastWindow<Edge>(s, windows, level);
}

int32_t SearchEdge(const int16_t* s, uint32_t n, int32_t level, TriggerEdge edge,
                   const StreamTail& tail) {
  // A level beyond the 16-bit range is never crossed (the outer samples
  // would have to lie on both sides of it) nor rested on; inside it, 16-bit
  // compares give the same answers as 32-bit ones.
  if (level < INT16_MIN || level > INT16_MAX) return kNoStart;
  int16_t l16 = static_cast<int16_t>(level);
  if (edge == TriggerEdge::Rising) return Search<RisingEdge>(s, n, l16, tail);
  if (edge == TriggerEdge::Falling) return Search<FallingEdge>(s, n, l16, tail);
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
    result = SearchEdge(s, n, level, static_cast<TriggerEdge>(LoadSlot(current.triggerType)),
                        streamTail);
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
