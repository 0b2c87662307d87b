#include "buffer_marks.h"

#include <cstdio>

namespace capture {

std::vector<std::string> Marks(const Buffer& b) {
  std::vector<std::string> marks;
  if (b.incomplete) {
    char text[120];
    std::snprintf(text, sizeof text, "incomplete: the capture ended after %zu of its samples",
                  b.samples.size());
    marks.push_back(text);
  }
  if (b.cutFrom > 0) {
    char text[120];
    std::snprintf(text, sizeof text,
                  "cut at %zu of its %zu samples (--samples/--time asked for no more)",
                  b.samples.size(), b.cutFrom);
    marks.push_back(text);
  }
  if (b.realigned)
    marks.push_back(
        "follows a realignment (the plug-in skipped a lost or added byte while it filled)");
  if (b.longestGap > kStallSeconds) {
    char text[120];
    std::snprintf(text, sizeof text, "a stall: no samples for %.1f s while it filled",
                  b.longestGap);
    marks.push_back(text);
  }
  return marks;
}

}  // namespace capture
