#include "host_interface/api.h"
#include "platform/platform.h"

namespace voltlink::api {

int32_t ShowSettings() {
  return platform::MessageBoxInfo(
      "Settings can be modified only by editing .cfg file. Close application before running "
      "editor.",
      "Device DLL");
}

int32_t SomeFunction(const char* text) {
  return platform::MessageBoxInfo(text ? text : "", "DLL Message");
}

}  // namespace voltlink::api
