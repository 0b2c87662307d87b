// What the CSV and the plot say about a buffer whose samples came through a
// fault of the line: correct values, but not evenly spaced in time.
#pragma once

#include <string>
#include <vector>

#include "capture_session.h"

namespace capture {

// A wait between two deliveries longer than this is a stall: longer than a
// Windows driver's bursts (about 0.35 s apart), far longer than a pty's.
inline constexpr double kStallSeconds = 1.0;

// One phrase per fault, empty when the buffer came through clean.
std::vector<std::string> Marks(const Buffer& b);

}  // namespace capture
