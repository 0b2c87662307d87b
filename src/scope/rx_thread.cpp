// The receive thread: takes the device's stream off the port, frames it into
// samples and feeds the buffer assembly until the link is taken down or the
// port fails; either way the device is told to leave bitbang mode.
#include "platform/platform.h"
#include "protocol/bus_pirate_wire.h"
#include "scope/framing.h"
#include "scope/scope_device.h"
#include "scope/stream_watch.h"

namespace voltlink {
namespace {

// A read of nothing is normally just a quiet line. But a USB adapter that
// was pulled (and, under Wine, any port whose device went away) keeps
// answering every read with 0 bytes after the full timeout, so a quiet read
// must also ask whether the port is still there.
bool ReadFailed(platform::SerialPort& port, platform::ReadResult result, uint32_t got) {
  if (result == platform::ReadResult::Failed) return true;
  return result == platform::ReadResult::Ok && got == 0 && !port.StillThere();
}

void LogToHost(const char* line) { BusPirateScope::Instance()->Log("%s", line); }

}  // namespace

void BusPirateScope::SendExitCommand() {
  if (!port) return;
  Log("Writing exit bitbang mode cmd");
  uint32_t written = 0;
  port->Write(wire::kExitBitbang, sizeof wire::kExitBitbang, &written);
  Log("    done");
}

uint32_t RxThreadMain(void*) {
  BusPirateScope::Instance()->Log("RX thread created");
  // Lives as long as the thread: no allocation per cycle.
  SampleFramer framer;
  StreamWatch watch(LogToHost, StreamClockMs());
  for (;;) {
    BusPirateScope* scope = BusPirateScope::Instance();
    if (!scope->connected) {
      scope->SendExitCommand();
      scope->Log("RX thread exit");
      return 0;
    }
    uint32_t got = 0;
    const uint32_t wanted = watch.ReadLength(framer.ReadCapacity());
    platform::ReadResult result = scope->port->Read(framer.ReadTarget(), wanted, &got);
    if (ReadFailed(*scope->port, result, got)) {
      scope->connected = 0;
      scope->Log("ReadFile error, RX thread exit");
      scope->SendExitCommand();
      return 0;
    }
    // A read cut short by Disconnect still delivers what it got.
    uint32_t pairs = framer.Frame(got);
    watch.AfterRead({wanted, got, pairs, framer.TakeSkipped()}, StreamClockMs());
    if (pairs != 0) scope->ProcessBlock(framer.Samples(), pairs);
  }
}

}  // namespace voltlink
