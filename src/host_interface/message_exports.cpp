#include <string>

#include "host_interface/api.h"
#include "host_interface/settings.h"
#include "platform/platform.h"

namespace voltlink::api {

// The file's full path on a line of its own, so the user knows which file
// to edit; without a path the message is as it always was.
int32_t ShowSettings(uint32_t /*ignored: the host passes a value of no use here*/) {
  std::string text =
      "Settings can be modified only by editing .cfg file. Close application before running "
      "editor.";
  const std::string path = SettingsFilePath();
  if (!path.empty()) text += "\n" + path;
  return platform::MessageBoxInfo(text.c_str(), "Device DLL");
}

int32_t SomeFunction(const char* text) {
  return platform::MessageBoxInfo(text ? text : "", "DLL Message");
}

}  // namespace voltlink::api
