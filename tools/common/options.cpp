#include "common/options.h"

#include <cctype>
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

bool ParseCount(const char* text, long long low, long long high, long long& out) {
  char* end = nullptr;
  double v = std::strtod(text, &end);
  if (end == text || !std::isfinite(v) || !std::isdigit(static_cast<unsigned char>(*text)))
    return false;
  double scale = 1;
  switch (*end) {
    case 'k':
    case 'K': scale = 1e3, ++end; break;
    case 'm':
    case 'M': scale = 1e6, ++end; break;
    case 'g':
    case 'G': scale = 1e9, ++end; break;
    default: break;
  }
  const double count = v * scale;
  // 1.5k is 1500 samples; 1.0005k is no whole number of them.
  if (*end || count != std::floor(count) || count < static_cast<double>(low) ||
      count > static_cast<double>(high))
    return false;
  out = static_cast<long long>(count);
  return true;
}

bool IsIpv4(const std::string& text) {
  int parts = 0;
  size_t i = 0;
  while (i <= text.size()) {
    size_t digits = 0;
    int value = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      value = value * 10 + (text[i] - '0');
      ++i;
      if (++digits > 3) return false;
    }
    if (digits == 0 || value > 255) return false;
    ++parts;
    if (i == text.size()) break;
    if (text[i] != '.') return false;
    ++i;
  }
  return parts == 4;
}

}  // namespace common
