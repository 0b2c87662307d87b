// A session's log lines, formatted and fitted to the host's log by the one
// formatter (host_records/log_line.h).
#pragma once

#include <cstdarg>

#include "host_records/log_line.h"
#include "session/device_session.h"

namespace voltlink::session {

inline void LogLine(LogSink log, const char* format, ...) __attribute__((format(printf, 2, 3)));
inline void LogLine(LogSink log, const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatLogLine(log, format, args);
  va_end(args);
}

}  // namespace voltlink::session
