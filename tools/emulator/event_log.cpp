#include "event_log.h"

namespace emulator {

std::string escape(const std::string& bytes) {
  std::string s;
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\\') s += "\\\\";
    else if (c == '\r') s += "\\r";
    else if (c == '\n') s += "\\n";
    else if (c >= 0x20 && c < 0x7f) s += ch;
    else {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      s += buf;
    }
  }
  return s;
}

void EventLog::event(const char* kind, const std::string& details) {
  std::fprintf(out_, "%.1f %s%s%s\n", clock_.now() * 1000.0, kind, details.empty() ? "" : " ",
               details.c_str());
  std::fflush(out_);
}

std::string hex_bytes(const std::string& bytes) {
  std::string hex;
  hex.reserve(bytes.size() * 3);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char b[4];
    std::snprintf(b, sizeof b, i ? " %02x" : "%02x", static_cast<unsigned char>(bytes[i]));
    hex += b;
  }
  return hex;
}

void EventLog::rx(const std::uint8_t* data, std::size_t n) {
  event("rx", hex_bytes(std::string(reinterpret_cast<const char*>(data), n)));
}

void EventLog::tx(const std::string& bytes) { event("tx", escape(bytes)); }

bool LoopEnds(bool stop_requested, double now, double max_time, EventLog& log) {
  if (stop_requested) {
    log.event("exit", "signal");
    return true;
  }
  if (now >= max_time) {
    log.event("exit", "max-time");
    return true;
  }
  return false;
}

}  // namespace emulator
