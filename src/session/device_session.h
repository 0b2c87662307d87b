// A device as the scope sees it, whatever protocol it speaks: connect on an
// open port, read samples on the host's 5720 samples/s time axis, leave.
// Behind it are the Bus Pirate v3/v4 bitbang stream (bitbang_session.h) and
// the Bus Pirate 5/5XL/6 binary interface, polled one request at a time
// (bpio_session.h); ConnectDevice picks the one the device answers to.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace voltlink::session {

// Which protocol Connect tries: both in turn (the bitbang handshake first,
// then the binary interface when the handshake's zeros were answered with
// its error frames), or only one.
enum class ProtocolChoice : uint8_t { Auto, Bitbang, Binary };

struct SessionOptions {
  ProtocolChoice protocol = ProtocolChoice::Auto;
  // The IO pin a binary-interface device is read on (0..7); the bitbang
  // stream has one input and ignores it.
  int ioPin = 0;
  // The link a Bus Pirate v3 streams on: an index into bitbang::kLinkRates (0:
  // 115200, 5720 samples/s, the link every device starts on).
  uint32_t linkRate = 0;
};

// Where a session's log lines go (one line each, within 255 characters).
using LogSink = void (*)(const char* line);

// What one ReadSamples call brought.
struct SampleRun {
  // Valid until the next call; the buffer assembly may move them about.
  int16_t* samples = nullptr;
  uint32_t count = 0;       // may be 0: nothing new yet
  bool portFailed = false;  // the device has gone; the session is over
};

class DeviceSession {
 public:
  virtual ~DeviceSession() = default;

  // Blocks at most about a second (less when the port's read is cancelled)
  // and returns the samples that became known: 10-bit counts at 5720/s,
  // each at its own place on that time axis.
  virtual SampleRun ReadSamples() = 0;

  // Returns the device to where it was before Connect, as far as its
  // protocol needs that. The port is still open.
  virtual void Leave() = 0;
};

// The outcome of Connect: a session, or none; and what the host is told.
struct Connection {
  std::unique_ptr<DeviceSession> session;  // null when no device answered
  std::string hostText;                    // the connect message for the host
  std::string logLine;                     // logged after the host was told
};

// Brings the device on `port` (open, its line configured) into a measuring
// state, logging each step through `log`. `portName` is for the messages.
Connection ConnectDevice(platform::SerialPort& port, const char* portName,
                         const SessionOptions& options, LogSink log);

}  // namespace voltlink::session
