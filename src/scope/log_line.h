// One log line, as the host's log hook takes it: at most 255 characters
// (its buffer holds 256 bytes). Every line for the host passes through
// FitLogLine, so no caller needs to count; lines are formatted into the
// caller's own buffer (the host's thread and the receive thread log at the
// same time).
#pragma once

#include <cstdarg>
#include <cstddef>

namespace voltlink {

constexpr size_t kLogLineMax = 255;
using LogLineBuffer = char[kLogLineMax + 1];

using LogLineSink = void (*)(const char* text);

// `text` itself when it fits; otherwise the line cut to fit into `buffer`,
// "..." in place of a stretch from its middle (where a long line carries a
// user's path), so its beginning and its end, the reason, stay whole. A
// cut never splits a UTF-8 character.
const char* FitLogLine(const char* text, LogLineBuffer& buffer);

// Formats `format` with `args` and passes the line, fitted, to `sink`
// (nothing when the sink is null).
void FormatLogLine(LogLineSink sink, const char* format, va_list args);

}  // namespace voltlink
