// Where the settings file lives: beside the library, named like it.
#include "host_interface/settings.h"

#include "platform/platform.h"

namespace voltlink {

namespace {

// One byte more than offered to the name query, so the name is terminated
// even when the query fills its whole buffer without a terminator.
char moduleFileName[261];

}  // namespace

std::string SettingsPathFor(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  const size_t separator = name.find_last_of(platform::DirectorySeparators());
  // A "." before the last separator belongs to a directory, not the file.
  if (separator != std::string::npos && separator > dot) return {};
  return name.substr(0, dot) + ".cfg";
}

std::string SettingsFilePath() {
  // The buffer itself is one of the library's statics, so its address finds
  // the library's own module, whatever the host loaded it as. A failed query
  // is not fatal: the name is whatever the buffer holds, and one without a
  // "." gives no path.
  platform::ModuleFileName(moduleFileName, moduleFileName, sizeof moduleFileName - 1);
  moduleFileName[sizeof moduleFileName - 1] = '\0';
  return SettingsPathFor(moduleFileName);
}

}  // namespace voltlink
