// A session's log lines, formatted as the host's log takes them: at most
// 255 characters, in a buffer of the caller's own (the host's thread and
// the receive thread log at the same time).
#pragma once

#include <cstdarg>
#include <cstdio>

#include "session/device_session.h"

namespace voltlink::session {

inline void LogLine(LogSink log, const char* format, ...) __attribute__((format(printf, 2, 3)));
inline void LogLine(LogSink log, const char* format, ...) {
  if (!log) return;
  char line[256];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  log(line);
}

}  // namespace voltlink::session
