// A kind of trouble said in the log at most once a second; what was left
// out is counted in the next such line.
#pragma once

#include <cstdint>
#include <string>

#include "session/session_log.h"

namespace voltlink::session {

// The same kind of trouble is said at most this often.
constexpr uint64_t kProblemLineEveryMs = 1000;

class ProblemLine {
 public:
  void Report(LogSink log, uint64_t nowMs, const std::string& what) {
    if (reported_ && nowMs - lastMs_ < kProblemLineEveryMs) {
      ++suppressed_;
      return;
    }
    if (suppressed_ != 0)
      LogLine(log, "%s (and %u more such since the last line)", what.c_str(), suppressed_);
    else LogLine(log, "%s", what.c_str());
    reported_ = true;
    lastMs_ = nowMs;
    suppressed_ = 0;
  }

 private:
  bool reported_ = false;
  uint64_t lastMs_ = 0;
  unsigned suppressed_ = 0;
};

}  // namespace voltlink::session
