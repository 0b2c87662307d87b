// Placeholder until the device link lands: no port can be opened.
#include "scope/scope_device.h"

namespace voltlink {

int32_t BusPirateScope::Connect() {
  if (ScopeConnectHook hook = connectHook)
    hook(0, "Could not connect to port. Check if port number in .cfg file is correct and restart.");
  return 1;
}

int32_t BusPirateScope::Disconnect() {
  connected = 0;
  port.reset();
  return 0;
}

void BusPirateScope::SendExitCommand() {}

}  // namespace voltlink
