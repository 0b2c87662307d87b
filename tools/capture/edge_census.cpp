#include "edge_census.h"

#include "common/host_indices.h"
#include "signal_scale.h"

namespace capture {
namespace {

// Crossings from strictly below the level to strictly above it (rising),
// or the mirror; samples at the level belong to neither side.
int CountCrossings(const std::vector<int16_t>& s, int32_t level, int sign) {
  int count = 0;
  bool started = false;  // last seen beyond the level on the start side
  for (int16_t v : s) {
    const int32_t d = sign * (v - level);
    if (d < 0) {
      started = true;
    } else if (d > 0 && started) {
      ++count;
      started = false;
    }
  }
  return count;
}

// Windows the plug-in's rule takes, each judged with the side the run was
// on before it (unknown at the run's start, where a rest is not taken).
template <typename Edge>
int Matches(const std::vector<int16_t>& s, int32_t level) {
  int n = 0;
  voltlink::LevelSide cameFrom = voltlink::kSideUnknown;
  for (size_t i = 0; i + voltlink::kEdgeSamples <= s.size(); ++i) {
    n += voltlink::IsEdge<Edge>(s.data() + i, level, cameFrom);
    if (const voltlink::LevelSide side = voltlink::SideOf(s[i], level))
      cameFrom = side;
  }
  return n;
}

}  // namespace

EdgeCensus CountEdges(const std::vector<std::vector<int16_t>>& runs, int32_t level, int edge) {
  EdgeCensus c;
  const int sign = edge == common::kRisingEdge ? 1 : -1;
  for (const std::vector<int16_t>& s : runs) {
    c.wanted += CountCrossings(s, level, sign);
    c.other += CountCrossings(s, level, -sign);
    c.taken += edge == common::kRisingEdge ? Matches<voltlink::RisingEdge>(s, level)
                         : Matches<voltlink::FallingEdge>(s, level);
  }
  return c;
}

}  // namespace capture
