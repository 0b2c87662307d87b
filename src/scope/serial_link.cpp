// Bringing the link to the device up (port, line settings, bitbang
// handshake, start of the stream, receive thread) and down again.
#include <cstdio>
#include <string>

#include "scope/serial_link.h"

#include "platform/platform.h"
#include "protocol/bus_pirate_wire.h"
#include "scope/handshake_restart.h"
#include "scope/scope_device.h"

namespace voltlink {

int32_t comPortNumber = 3;

namespace {

constexpr platform::SerialTimeouts kTimeouts{
    wire::kTimeouts.readIntervalMs, wire::kTimeouts.readTotalPerByteMs,
    wire::kTimeouts.readTotalConstantMs, wire::kTimeouts.writeTotalPerByteMs,
    wire::kTimeouts.writeTotalConstantMs};
// A cancelled read ends at once, so the thread normally ends within a few
// milliseconds. Only a host hook that does not return holds it longer; the
// bound is well beyond the longest read (10.28 s) so a slow host is waited for.
constexpr uint32_t kThreadEndBoundMs = 15000;

// One attempt: 0x00 out, up to five bytes back. True when the reply was
// "BBIO" plus one byte and the stream start (0x15) went out whole; `heard`
// counts the bytes the device sent.
bool HandshakeAttempt(BusPirateScope& scope, HandshakeBudget& budget, uint32_t* heard) {
  platform::SerialPort& port = *scope.port;
  uint32_t written = 0;
  port.Write(&wire::kEnterBitbang, 1, &written);
  port.FlushOutput();

  char reply[wire::kBitbangAnswerBytes];
  uint32_t got = 0;
  if (port.Read(reply, wire::kBitbangAnswerBytes, &got) != platform::ReadResult::Ok) got = 0;
  int n = static_cast<int>(got);
  scope.Log("Received %d bytes, [%.*s]", n, n, reply);
  *heard = got;
  if (got != wire::kBitbangAnswerBytes) return false;

  // Whatever else the device sent (a banner, stray answers) must not be
  // taken for samples.
  port.Purge();
  if (!wire::IsBitbangAnswer(reply)) {
    // Text still coming (a banner, a stream's tail) would take the place of
    // the next answer.
    if (uint32_t more = budget.Drain(port)) {
      scope.Log("Skipped %u more bytes from the device", more);
      *heard += more;
    }
    return false;
  }
  written = 0;
  port.Write(&wire::kStartStream, 1, &written);
  return written == 1;
}

// A receive thread that ended by itself (the device was unplugged, or it
// ended after a Disconnect that gave up waiting) reads nothing any more:
// kept, it would let the next Connect report success with no reader.
void ForgetEndedThread(platform::Thread*& thread) {
  if (!thread || !platform::WaitThread(thread, 0)) return;
  platform::CloseThread(thread);
  thread = nullptr;
}

// The device streams but nothing would read it: stop it again, so a
// success is never reported without a receive thread.
int32_t StreamWithoutReader(BusPirateScope& scope) {
  static const char kText[] = "Could not start the receive thread; Disconnect, then Connect again";
  scope.connected = 0;
  scope.SendExitCommand();
  // The host was told "connected" a moment ago; this takes it back.
  if (ScopeConnectHook hook = scope.connectHook) hook(kConnectFailed, kText);
  scope.Log("%s", kText);
  return 1;
}

// Closing the port under a receive thread that did not end (a host hook
// that does not return holds it) would pull it from under that thread: this
// Connect gives up, and says so like every other failure.
int32_t ThreadStillRunning(BusPirateScope& scope) {
  static const char kText[] =
      "Could not connect: the last connection has not ended yet (its receive thread is still "
      "busy). Disconnect, then Connect again; if this repeats, restart the host";
  if (ScopeConnectHook hook = scope.connectHook) hook(kConnectFailed, kText);
  scope.Log("%s", kText);
  return 1;
}

// The user who named the wrong port learns which ones there are.
void LogPortList(BusPirateScope& scope) {
  std::string list;
  for (const std::string& port : platform::ListSerialPorts())
    list += (list.empty() ? "" : ", ") + port;
  // A log line holds 255 characters; a cut list says so.
  constexpr size_t kRoom = 200;
  if (list.size() > kRoom) list = list.substr(0, list.rfind(", ", kRoom)) + ", ...";
  scope.Log("Serial ports on this machine: %s", list.empty() ? "none found" : list.c_str());
}

}  // namespace

int32_t BusPirateScope::Connect() {
  // The port must not be closed under a receive thread that still reads it
  // (a host that connects twice without disconnecting).
  if (rxThread && !platform::WaitThread(rxThread, 0)) {
    Disconnect();
    if (rxThread) return ThreadStillRunning(*this);
  }
  ForgetEndedThread(rxThread);
  port.reset();

  char name[32];
  snprintf(name, sizeof name, "\\\\.\\COM%d", comPortNumber);
  uint32_t error = 0;
  port = platform::OpenSerialPort(name, &error);
  if (!port) {
    if (ScopeConnectHook hook = connectHook)
      hook(kConnectFailed,
           "Could not connect to port. Check if port number in .cfg file is correct and restart.");
    Log("Failed opening %s. Change configuration (.cfg file) and restart.", name);
    LogPortList(*this);
    return 1;
  }

  if (!port->SetupQueues(wire::kInQueueBytes, wire::kOutQueueBytes)) Log("SetupComm call failed!");
  port->SetTimeouts(kTimeouts);
  port->ConfigureLine(lineSettings, wire::kBaud, wire::kDataBits, platform::Parity::None,
                      platform::StopBits::One);
  Log("Opened port %s.", name);
  port->FlushOutput();

  Log("Trying to enter bitbang mode...");
  for (HandshakeBudget budget; budget.AnotherAttempt();) {
    uint32_t heard = 0;
    if (!HandshakeAttempt(*this, budget, &heard)) {
      if (budget.AfterReply(heard))
        Log("The device went quiet after sending text (it restarted?); counting the attempts "
            "afresh");
      continue;
    }
    if (ScopeConnectHook hook = connectHook) hook(kConnectConnected, "Bus Pirate");
    Log("Entered bitbang mode!");
    connected = 1;
    rxThread = platform::StartThread(RxThreadMain, this);
    if (!rxThread) return StreamWithoutReader(*this);
    platform::SetTimeCriticalPriority(rxThread);
    return 0;
  }

  if (ScopeConnectHook hook = connectHook)
    hook(kConnectFailed, "Failed to enter bitbang mode (not a Bus Pirate?).");
  Log("Not a Bus Pirate at port %s? Change configuration (.cfg file) and restart.", name);
  // The port stays open; the next Connect closes it first.
  return 1;
}

int32_t BusPirateScope::Disconnect() {
  connected = 0;
  if (rxThread) {
    // Without the cancel a silent device would hold the thread in its read
    // for up to 10.28 s.
    if (port) port->CancelRead();
    if (!platform::WaitThread(rxThread, kThreadEndBoundMs)) {
      // Closing the port now would pull it from under a live thread.
      Log("RX thread did not end within %u ms; port left open", kThreadEndBoundMs);
      return 0;
    }
  }
  port.reset();
  platform::CloseThread(rxThread);
  rxThread = nullptr;
  return 0;
}

}  // namespace voltlink
