// Bringing the link to the device up (port, line settings, the device's
// session, receive thread) and down again.
#include <cstdio>
#include <mutex>
#include <string>

#include "scope/serial_link.h"

#include "host_records/log_words.h"
#include "platform/platform.h"
#include "protocol/bitbang_wire.h"
#include "protocol/link_rates.h"
#include "scope/scope_device.h"
#include "session/port_timeouts.h"

namespace voltlink {

int32_t comPortNumber = 3;
session::ProtocolChoice deviceProtocol = session::ProtocolChoice::Auto;
int32_t ioPin = 0;
uint32_t linkRateIndex = 0;

namespace {

// A cancelled read ends at once, so the thread normally ends within a few
// milliseconds. Only a host hook that does not return holds it longer; the
// bound is well beyond the longest read (10.28 s) so a slow host is waited for.
constexpr uint32_t kThreadEndBoundMs = 15000;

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

void LogToHost(const char* line) { BusPirateScope::Instance()->Log("%s", line); }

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
  session.reset();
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

  // The input queue holds the same 0.7 s of the stream at every link.
  const uint32_t link = linkRateIndex < bitbang::kLinkRateCount ? linkRateIndex : 0;
  const uint32_t inQueue =
      bitbang::kInQueueBytes * (bitbang::kLinkRates[link].samplesPerSecond / bitbang::kSamplesPerSecond + 1);
  if (!port->SetupQueues(link == 0 ? bitbang::kInQueueBytes : inQueue, bitbang::kOutQueueBytes))
    Log("SetupComm call failed!");
  port->SetTimeouts(session::kBitbangTimeouts);
  port->ConfigureLine(lineSettings, bitbang::kBaud, bitbang::kDataBits, platform::Parity::None,
                      platform::StopBits::One);
  Log("%s%s.", words::kOpenedPort, name);
  port->FlushOutput();

  session::Connection found =
      session::ConnectDevice(*port, name, {deviceProtocol, ioPin, link}, LogToHost);
  if (!found.session) {
    if (ScopeConnectHook hook = connectHook) hook(kConnectFailed, found.hostText.c_str());
    Log("%s", found.logLine.c_str());
    // The port stays open; the next Connect closes it first.
    return 1;
  }
  session = std::move(found.session);
  if (ScopeConnectHook hook = connectHook) hook(kConnectConnected, found.hostText.c_str());
  Log("%s", found.logLine.c_str());
  DropOpenBuffer();
  connected = 1;
  {
    // A new stream: no edge spans its first block and the last one of before.
    std::lock_guard<std::mutex> guard(assemblyLock);
    streamTail.Forget();
  }
  rxThread = platform::StartThread(RxThreadMain, this);
  if (!rxThread) return StreamWithoutReader(*this);
  platform::SetTimeCriticalPriority(rxThread);
  return 0;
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
  session.reset();
  port.reset();
  platform::CloseThread(rxThread);
  rxThread = nullptr;
  return 0;
}

}  // namespace voltlink
