#include "capture_info.h"

#include <cstdio>
#include <ctime>

#include "options.h"

namespace capture {

std::string Describe(const CaptureInfo& info) {
  char text[200];
  std::snprintf(text, sizeof text, "mode %s, edge %s, level %d %% (%.2f V), buffer size %d samples",
                ModeName(info.modeIndex), EdgeName(info.edge), info.levelPercent, info.LevelVolts(),
                info.bufferSize);
  return text;
}

std::string UtcNow() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &now);
#else
  gmtime_r(&now, &utc);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace capture
