// Where the plug-in's trigger edge lies in the free-running stream. The
// plug-in's triggered buffers begin at their edge, so nothing before it is
// ever handed over; free-run hands over every sample, so the page can place
// a trigger anywhere on screen with samples before it, found here with the
// plug-in's own edge rule (edge_rule.h) rather than a rule of the page's.
#pragma once

#include <cstdint>
#include <vector>

#include "host_records/edge_rule.h"

namespace capture::live {

class StreamEdges {
 public:
  // The indices where an edge's first sample lies in `samples`, each edge
  // once: an edge that begins in the last samples of the buffer before
  // (when `follows`, it came right before this one) has a negative index.
  std::vector<int> Find(const std::vector<int16_t>& samples, int32_t level, int edge, bool follows);

 private:
  std::vector<int16_t> tail_;  // the last buffer's samples an edge may begin in
  // The side of the level the stream was on last before `tail_` (a rest on
  // the level is an edge only when it came from the edge's start side).
  voltlink::LevelSide before_ = voltlink::kSideUnknown;
  int32_t level_ = 0;
};

}  // namespace capture::live
