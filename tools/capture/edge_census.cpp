#include "edge_census.h"

#include "signal_scale.h"

namespace capture {
namespace {

// Crossings from strictly below the level to strictly above it (rising),
// or the mirror; samples at the level belong to neither side.
void CountCrossings(const std::vector<int16_t>& s, int32_t level, int sign, int& count,
                    uint32_t& fastest) {
  bool started = false;  // last seen beyond the level on the start side
  size_t startAt = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const int32_t d = sign * (s[i] - level);
    if (d < 0) {
      started = true;
      startAt = i;
    } else if (d > 0 && started) {
      const auto span = static_cast<uint32_t>(i - startAt + 1);
      if (count == 0 || span < fastest) fastest = span;
      ++count;
      started = false;
    }
  }
}

int Matches(const std::vector<int16_t>& s, int32_t level, int edge) {
  int n = 0;
  for (size_t i = 0; i + voltlink::kEdgeSamples <= s.size(); ++i)
    n += edge == 0 ? voltlink::RisingEdge::Match(s.data() + i, level)
                   : voltlink::FallingEdge::Match(s.data() + i, level);
  return n;
}

}  // namespace

EdgeCensus CountEdges(const std::vector<std::vector<int16_t>>& runs, int32_t level, int edge) {
  EdgeCensus c;
  const int sign = edge == 0 ? 1 : -1;
  uint32_t unused = 0;
  for (const std::vector<int16_t>& s : runs) {
    CountCrossings(s, level, sign, c.wanted, c.fastestSpan);
    CountCrossings(s, level, -sign, c.other, unused);
    c.taken += Matches(s, level, edge);
  }
  return c;
}

}  // namespace capture
