#include "scope/log_line.h"

#include <cstdio>

namespace voltlink {

void FormatLogLine(LogLineSink sink, const char* format, va_list args) {
  char line[256];
  vsnprintf(line, sizeof line, format, args);
  if (sink) sink(line);
}

}  // namespace voltlink
