#include "polled_device.h"

#include <cstdio>
#include <cstring>

#include "signal_scale.h"

namespace capture {
namespace {

// The plug-in's own words.
constexpr const char* kFoundPrefix = "Found a ";
constexpr const char* kFoundMark = " in its binary interface";
constexpr const char* kRateMark = " readings/s of IO";

}  // namespace

bool TakePolledLine(const char* text, PolledDevice& d) {
  if (!text) return false;
  if (std::strncmp(text, kFoundPrefix, std::strlen(kFoundPrefix)) == 0) {
    const char* model = text + std::strlen(kFoundPrefix);
    const char* end = std::strstr(model, kFoundMark);
    if (!end) return false;
    d = {std::string(model, end), 0, -1};
    return true;
  }
  const char* mark = std::strstr(text, kRateMark);
  const char* colon = std::strstr(text, ": ");
  if (!mark || !colon || colon > mark) return false;
  unsigned rate = 0;
  int pin = -1;
  if (std::sscanf(colon + 2, "%u readings/s of IO%d", &rate, &pin) != 2) return false;
  d = {std::string(text, colon), rate, pin};
  return true;
}

std::string DescribePolled(const PolledDevice& d) {
  if (d.model.empty()) return {};
  char text[200];
  if (d.readingsPerSecond == 0)
    std::snprintf(text, sizeof text,
                  "%s, readings/s not measured yet (the plug-in says them once it has; drawn at "
                  "the host's %.0f samples/s as straight lines between them)",
                  d.model.c_str(), kSampleRate);
  else
    std::snprintf(text, sizeof text,
                  "%s, %u readings/s of IO%d (drawn at the host's %.0f samples/s as straight "
                  "lines between them)",
                  d.model.c_str(), d.readingsPerSecond, d.pin, kSampleRate);
  return text;
}

}  // namespace capture
