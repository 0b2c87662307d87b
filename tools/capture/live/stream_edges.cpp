#include "live/stream_edges.h"

#include <algorithm>
#include <cstddef>

#include "host_records/edge_rule.h"

namespace capture::live {

std::vector<int> StreamEdges::Find(const std::vector<int16_t>& samples, int32_t level, int edge,
                                   bool follows) {
  constexpr size_t kSpan = voltlink::kEdgeSamples;
  if (!follows) tail_.clear();
  std::vector<int16_t> joined(tail_);
  joined.insert(joined.end(), samples.begin(), samples.end());
  const int before = static_cast<int>(tail_.size());
  std::vector<int> found;
  for (size_t i = 0; i + kSpan <= joined.size(); ++i) {
    const bool match = edge == 0 ? voltlink::RisingEdge::Match(&joined[i], level)
                                 : voltlink::FallingEdge::Match(&joined[i], level);
    if (match) found.push_back(static_cast<int>(i) - before);
  }
  // An edge that begins in the last samples needs the next buffer's first.
  const size_t keep = std::min(joined.size(), kSpan - 1);
  tail_.assign(joined.end() - static_cast<std::ptrdiff_t>(keep), joined.end());
  return found;
}

}  // namespace capture::live
