// The receive thread: takes samples from the device's session and feeds the
// buffer assembly until the link is taken down or the port fails; either
// way the session leaves the device as it found it.
#include "host_records/log_words.h"
#include "platform/platform.h"
#include "scope/scope_device.h"

namespace voltlink {

namespace {
// The buffer assembly takes blocks shorter than the smallest buffer (1024
// samples), so a buffer never starts and completes in one; a fast link's
// reads bring more than that and are handed over in pieces this long.
constexpr uint32_t kLargestBlock = 512;
}  // namespace

// The host's own name for this step stays: every device session leaves in
// its own way (the bitbang exit bytes, nothing for the binary interface).
void BusPirateScope::SendExitCommand() {
  if (port && session) session->Leave();
}

uint32_t RxThreadMain(void*) {
  BusPirateScope::Instance()->Log("RX thread created");
  for (;;) {
    BusPirateScope* scope = BusPirateScope::Instance();
    if (!scope->connected) {
      scope->SendExitCommand();
      scope->Log("%s", words::kRxThreadExit);
      return 0;
    }
    const session::SampleRun run = scope->session->ReadSamples();
    if (run.portFailed) {
      scope->connected = 0;
      scope->Log("%s", words::kReadError);
      scope->SendExitCommand();
      return 0;
    }
    for (uint32_t at = 0; at < run.count; at += kLargestBlock)
      scope->ProcessBlock(run.samples + at,
                          run.count - at < kLargestBlock ? run.count - at : kLargestBlock);
  }
}

}  // namespace voltlink
