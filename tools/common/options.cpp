#include "common/options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace common {

bool ParseInt(const char* text, long low, long high, int& out) {
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (errno || end == text || *end || v < low || v > high) return false;
  out = static_cast<int>(v);
  return true;
}

bool ParseSeconds(const char* text, double low, double high, double& out) {
  char* end = nullptr;
  double v = std::strtod(text, &end);
  if (end == text || *end || !(v >= low) || v > high) return false;
  out = v;
  return true;
}

bool ParseDuration(const char* text, double& seconds) {
  char* end = nullptr;
  double v = std::strtod(text, &end);
  if (end == text || !(v > 0) || !std::isfinite(v)) return false;
  while (*end == ' ') ++end;
  double scale = 0.001;
  if (std::strcmp(end, "s") == 0) scale = 1;
  else if (*end && std::strcmp(end, "ms") != 0) return false;
  if (v * scale > 86400) return false;
  seconds = v * scale;
  return true;
}

}  // namespace common
