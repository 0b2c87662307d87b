#include "session/bpio_session.h"

#include <cstring>
#include <string>
#include <vector>

#include "protocol/bpio_wire.h"
#include "session/bpio_frame_reader.h"
#include "session/bpio_polling.h"
#include "session/port_timeouts.h"
#include "session/session_log.h"

namespace voltlink::session {
namespace {

// What one status request at Connect brought.
struct Probe {
  bool found = false;
  bpio::StatusReply reply;
  std::string why;  // when not found
};

Probe AskForStatus(platform::SerialPort& port, FrameReader& reader) {
  Probe probe;
  const std::vector<uint8_t> request =
      bpio::StatusRequestFrame({bpio::Query::kVersion, bpio::Query::kAdc});
  uint32_t written = 0;
  if (!port.Write(request.data(), static_cast<uint32_t>(request.size()), &written) ||
      written != request.size()) {
    probe.why = "the request could not be written";
    return probe;
  }
  std::vector<uint8_t> frame;
  int overlong = 0;
  switch (reader.Next(bpio::kMaxFrameBytes, platform::MonotonicMs() + kReplyBoundMs, &frame,
                      &overlong)) {
    case FrameReader::Result::Frame: break;
    case FrameReader::Result::TimedOut:
      probe.why = "no reply within " + std::to_string(kReplyBoundMs) + " ms";
      return probe;
    case FrameReader::Result::Cancelled: probe.why = "the read was cancelled"; return probe;
    case FrameReader::Result::PortFailed: probe.why = "the port failed"; return probe;
  }
  std::string problem;
  switch (bpio::ReadStatusFrame(frame.data(), frame.size(), &probe.reply, &problem)) {
    case bpio::ReplyKind::kStatus:
      probe.found = probe.reply.has_adc;
      if (!probe.found) probe.why = "the reply holds no voltages";
      return probe;
    case bpio::ReplyKind::kDeviceError:
      probe.why = "it answered with the error \"" + probe.reply.error + "\"";
      return probe;
    default: probe.why = "the reply could not be read (" + problem + ")"; return probe;
  }
}

}  // namespace

Connection ConnectBinaryInterface(platform::SerialPort& port, const char* portName,
                                  const SessionOptions& options, LogSink log) {
  Connection c;
  LogLine(log, "Trying the Bus Pirate 5/5XL/6 binary interface...");
  port.SetTimeouts(kBpioTimeouts);
  // Its replies come whole from USB, not at the line's pace.
  port.PaceReads(false);
  FrameReader reader(port);
  // A stale reply from an earlier run, or an error frame for a handshake
  // zero, would otherwise be read as the answer to the request.
  if (const uint32_t dropped = reader.Drain())
    LogLine(log, "Dropped %u bytes that were waiting on the port", dropped);
  Probe probe = AskForStatus(port, reader);
  if (!probe.found) {
    // Once more on an emptied line: a late answer to a zero may have come
    // in between.
    reader.Drain();
    probe = AskForStatus(port, reader);
  }
  if (!probe.found) {
    c.logLine = "No Bus Pirate 5/5XL/6 binary interface at port " + std::string(portName) + ": " +
                probe.why;
    return c;
  }
  const bpio::Board model =
      probe.reply.has_version
          ? bpio::BoardFromVersion(probe.reply.hardware_major, probe.reply.hardware_minor)
          : bpio::Board::kUnknown;
  const char* name = bpio::BoardName(model);
  const int pin = options.ioPin >= 0 && options.ioPin < bpio::kPinCount ? options.ioPin : 0;
  c.hostText = std::string(name) + " (binary interface)";
  // Fitted to the host's log where it is logged (session_log.h).
  char line[kLogLineFormatBytes];
  snprintf(line, sizeof line,
           "Found a %s in its binary interface at port %s: reading IO%d (now %u mV), one "
           "request at a time",
           name, portName, pin, static_cast<unsigned>(probe.reply.adc_mv[pin]));
  c.logLine = line;
  c.session = StartBpioPolling(port, log, pin, name);
  return c;
}

}  // namespace voltlink::session
