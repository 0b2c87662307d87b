#include "scope/log_line.h"

#include <cstdio>
#include <cstring>

namespace voltlink {
namespace {

constexpr char kCut[] = "...";
constexpr size_t kCutBytes = sizeof kCut - 1;

// A UTF-8 continuation byte (10xxxxxx) is never the first of a character.
// Text in a Windows code page has no such rule; there at most three more
// whole characters go, and none is split.
bool Continues(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

size_t BackToCharStart(const char* text, size_t at) {
  for (int i = 0; i < 3 && at > 0 && Continues(text[at]); ++i) --at;
  return at;
}

size_t OnToCharStart(const char* text, size_t at, size_t length) {
  for (int i = 0; i < 3 && at < length && Continues(text[at]); ++i) ++at;
  return at;
}

}  // namespace

const char* FitLogLine(const char* text, LogLineBuffer& buffer) {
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

void FormatLogLine(LogLineSink sink, const char* format, va_list args) {
  // Room for any line the plug-in formats (a port name, a short reply, a
  // port list already cut to size) before it is fitted.
  char line[1024];
  vsnprintf(line, sizeof line, format, args);
  LogLineBuffer fitted;
  if (sink) sink(FitLogLine(line, fitted));
}

}  // namespace voltlink
