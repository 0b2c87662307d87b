#include "live/stream_edges.h"

#include <algorithm>
#include <cstddef>

#include "common/host_indices.h"
#include "host_records/edge_rule.h"

namespace capture::live {

std::vector<int> StreamEdges::Find(const std::vector<int16_t>& samples, int32_t level, int edge,
                                   bool follows) {
  constexpr size_t kSpan = voltlink::kEdgeSamples;
  // The side the stream was on before the kept tail is only known for the
  // level it was judged at.
  if (!follows || level != level_) {
    if (!follows) tail_.clear();
    before_ = voltlink::kSideUnknown;
  }
  level_ = level;
  std::vector<int16_t> joined(tail_);
  joined.insert(joined.end(), samples.begin(), samples.end());
  const int before = static_cast<int>(tail_.size());
  const size_t keep = std::min(joined.size(), kSpan - 1);
  std::vector<int> found;
  voltlink::LevelSide cameFrom = before_;
  for (size_t i = 0; i < joined.size(); ++i) {
    if (i + kSpan <= joined.size()) {
      const bool match =
          edge == common::kRisingEdge ? voltlink::IsEdge<voltlink::RisingEdge>(&joined[i], level, cameFrom)
                    : voltlink::IsEdge<voltlink::FallingEdge>(&joined[i], level, cameFrom);
      if (match) found.push_back(static_cast<int>(i) - before);
    }
    if (i == joined.size() - keep) before_ = cameFrom;
    if (const voltlink::LevelSide side = voltlink::SideOf(joined[i], level)) cameFrom = side;
  }
  if (keep == 0) before_ = cameFrom;
  // An edge that begins in the last samples needs the next buffer's first.
  tail_.assign(joined.end() - static_cast<std::ptrdiff_t>(keep), joined.end());
  return found;
}

}  // namespace capture::live
