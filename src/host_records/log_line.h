// One log line, as the host's log hook takes it: at most 255 characters
// (its buffer holds 256 bytes). Every line for the host passes through
// FitLogLine, so no caller needs to count; lines are formatted into the
// caller's own buffer (the host's thread and the receive thread log at the
// same time). The host's rule, so it lives with the host's records, where
// the session, the scope and the host interface all reach it.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace voltlink {

constexpr size_t kLogLineMax = 255;
using LogLineBuffer = char[kLogLineMax + 1];
// Room for any line the plug-in formats (a port name, a short reply, a port
// list already cut to size) before it is fitted.
constexpr size_t kLogLineFormatBytes = 1024;

using LogLineSink = void (*)(const char* text);

namespace log_line_detail {

constexpr char kCut[] = "...";
constexpr size_t kCutBytes = sizeof kCut - 1;

// A UTF-8 continuation byte (10xxxxxx) is never the first of a character.
// Text in a Windows code page has no such rule; there at most three more
// whole characters go, and none is split.
inline bool Continues(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

inline size_t BackToCharStart(const char* text, size_t at) {
  for (int i = 0; i < 3 && at > 0 && Continues(text[at]); ++i) --at;
  return at;
}

inline size_t OnToCharStart(const char* text, size_t at, size_t length) {
  for (int i = 0; i < 3 && at < length && Continues(text[at]); ++i) ++at;
  return at;
}

}  // namespace log_line_detail

// `text` itself when it fits; otherwise the line cut to fit into `buffer`,
// "..." in place of a stretch from its middle (where a long line carries a
// user's path), so its beginning and its end, the reason, stay whole. A
// cut never splits a UTF-8 character.
inline const char* FitLogLine(const char* text, LogLineBuffer& buffer) {
  using namespace log_line_detail;
  const size_t length = std::strlen(text);
  if (length <= kLogLineMax) return text;
  // The end usually says what went wrong, so it keeps the larger share.
  const size_t room = kLogLineMax - kCutBytes;
  const size_t head = BackToCharStart(text, room * 2 / 5);
  const size_t tail = OnToCharStart(text, length - (room - room * 2 / 5), length);
  char* out = buffer;
  std::memcpy(out, text, head);
  std::memcpy(out + head, kCut, kCutBytes);
  std::memcpy(out + head + kCutBytes, text + tail, length - tail);
  out[head + kCutBytes + length - tail] = '\0';
  return buffer;
}

// Formats `format` with `args` and passes the line, fitted, to `sink`
// (nothing when the sink is null).
inline void FormatLogLine(LogLineSink sink, const char* format, va_list args) {
  if (!sink) return;
  char line[kLogLineFormatBytes];
  vsnprintf(line, sizeof line, format, args);
  LogLineBuffer fitted;
  sink(FitLogLine(line, fitted));
}

}  // namespace voltlink
