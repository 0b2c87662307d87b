// One formatted log line, as the host's log hook takes it: at most 255
// characters, formatted into the caller's own buffer (the host's thread and
// the receive thread log at the same time).
#pragma once

#include <cstdarg>

namespace voltlink {

using LogLineSink = void (*)(const char* text);

// Formats `format` with `args` and passes the line to `sink` (nothing when
// the sink is null).
void FormatLogLine(LogLineSink sink, const char* format, va_list args);

}  // namespace voltlink
