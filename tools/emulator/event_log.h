// One event per line, "<ms since start> <kind> <details>", flushed at once
// so a reader sees what happened even if the emulator is killed.
#ifndef VOLTLINK_EMULATOR_EVENT_LOG_H
#define VOLTLINK_EMULATOR_EVENT_LOG_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace emulator {

// Seconds on the monotonic clock since the emulator started.
class Clock {
 public:
  Clock() : start_(std::chrono::steady_clock::now()) {}
  double now() const {
    const auto d = std::chrono::steady_clock::now() - start_;
    return std::chrono::duration<double>(d).count();
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

class EventLog {
 public:
  EventLog(std::FILE* out, const Clock& clock) : out_(out), clock_(clock) {}

  void rx(const std::uint8_t* data, std::size_t n);  // "rx 00 0f"
  void tx(const std::string& bytes);                 // "tx BBIO1", escaped
  void event(const char* kind, const std::string& details);

 private:
  std::FILE* out_;
  const Clock& clock_;
};

// Whether a session's loop ends before its next step, for a signal or at
// --max-time; the reason goes to the log once, as the run's exit line.
bool LoopEnds(bool stop_requested, double now, double max_time, EventLog& log);

// Printable ASCII as is, \\ \r \n and \xHH for the rest.
std::string escape(const std::string& bytes);
// Two lowercase hex digits a byte, space separated: "00 0f".
std::string hex_bytes(const std::string& bytes);

}  // namespace emulator

#endif
