#include "byte_faults.h"

#include <cstdio>

namespace emulator {

std::string ByteFaults::apply(const std::string& made, std::vector<std::string>& events) {
  if (!any()) {
    next_ += made.size();
    return made;
  }
  std::string out;
  out.reserve(made.size() + 1);
  for (const char c : made) {
    const std::uint64_t pos = next_++;
    const auto ins = inserts_.find(pos);
    if (ins != inserts_.end()) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", ins->second);
      events.push_back("insert-byte " + std::to_string(pos) + " " + hex);
      out += static_cast<char>(ins->second);
    }
    if (drops_.count(pos)) {
      events.push_back("drop-byte " + std::to_string(pos));
      continue;
    }
    out += c;
  }
  return out;
}

}  // namespace emulator
