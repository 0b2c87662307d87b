// The receive thread: takes samples from the device's session and feeds the
// buffer assembly until the link is taken down or the port fails; either
// way the session leaves the device as it found it.
#include "platform/platform.h"
#include "scope/scope_device.h"

namespace voltlink {

void BusPirateScope::SendExitCommand() {
  if (port && session) session->Leave();
}

uint32_t RxThreadMain(void*) {
  BusPirateScope::Instance()->Log("RX thread created");
  for (;;) {
    BusPirateScope* scope = BusPirateScope::Instance();
    if (!scope->connected) {
      scope->SendExitCommand();
      scope->Log("RX thread exit");
      return 0;
    }
    const session::SampleRun run = scope->session->ReadSamples();
    if (run.portFailed) {
      scope->connected = 0;
      scope->Log("ReadFile error, RX thread exit");
      scope->SendExitCommand();
      return 0;
    }
    if (run.count != 0) scope->ProcessBlock(run.samples, run.count);
  }
}

}  // namespace voltlink
