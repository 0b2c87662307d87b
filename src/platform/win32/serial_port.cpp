#include "platform/os.h"

namespace platform::os {

// Serial access arrives with the device link; until then no port opens.
std::unique_ptr<SerialPort> OpenSerialPort(const char*, uint32_t* error) {
  if (error) *error = 2;
  return nullptr;
}

}  // namespace platform::os
