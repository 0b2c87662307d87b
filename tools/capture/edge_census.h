// What a run of samples shows about trigger edges at a level: how often it
// crossed in each direction and how many places the plug-in's edge rule
// takes. The no-edge advice names its cause from these figures alone.
#pragma once

#include <cstdint>
#include <vector>

namespace capture {

struct EdgeCensus {
  int wanted = 0;  // crossings in the trigger's direction
  int other = 0;   // crossings the other way
  int taken = 0;   // places the edge rule matches
};

// `runs` are runs of consecutive samples (buffers); a crossing counts within
// a run, not across two. `edge`: 0 rising, 1 falling.
EdgeCensus CountEdges(const std::vector<std::vector<int16_t>>& runs, int32_t level, int edge);

}  // namespace capture
