// Which session a device gets: the one whose protocol it answers.
#include <string>

#include "session/bitbang_session.h"
#include "session/bpio_session.h"
#include "session/device_session.h"
#include "session/session_log.h"

namespace voltlink::session {
namespace {

Connection NotABusPirate(const char* portName) {
  Connection c;
  c.hostText = "Failed to enter bitbang mode (not a Bus Pirate?).";
  c.logLine = "Not a Bus Pirate at port " + std::string(portName) +
              "? Change configuration (.cfg file) and restart.";
  return c;
}

Connection LegacyMode(const char* portName) {
  static const char kAdvice[] =
      "select the BBIO2 binary mode with `binmode` and use the device's second COM port";
  Connection c;
  c.hostText = std::string(
                   "Bus Pirate 5/5XL/6 in legacy binary mode (it has no voltage "
                   "stream): ") +
               kAdvice + ".";
  c.logLine = "A Bus Pirate 5/5XL/6 in legacy binary mode at port " + std::string(portName) +
              " (it took the stream start for an SPI transfer, now completed): " + kAdvice;
  return c;
}

}  // namespace

Connection ConnectDevice(platform::SerialPort& port, const char* portName,
                         const SessionOptions& options, LogSink log) {
  if (options.protocol == ProtocolChoice::Binary) {
    Connection c = ConnectBinaryInterface(port, portName, options, log);
    if (!c.session)
      c.hostText =
          "No Bus Pirate 5/5XL/6 binary interface answered: use the device's second "
          "COM port, with the BBIO2 binary mode selected by `binmode`.";
    return c;
  }

  BitbangHandshake handshake = EnterBitbang(port, log);
  switch (handshake.outcome) {
    case BitbangHandshake::Outcome::Entered: {
      Connection c;
      c.session = std::move(handshake.session);
      c.hostText = "Bus Pirate";
      c.logLine = "Entered bitbang mode!";
      return c;
    }
    case BitbangHandshake::Outcome::LegacyMode: return LegacyMode(portName);
    case BitbangHandshake::Outcome::Refused: break;
  }
  // The zeros were answered the way the binary interface answers them.
  if (options.protocol == ProtocolChoice::Auto && handshake.binaryInterfaceAnswers) {
    Connection c = ConnectBinaryInterface(port, portName, options, log);
    if (c.session) return c;
    LogLine(log, "%s", c.logLine.c_str());
  }
  return NotABusPirate(portName);
}

}  // namespace voltlink::session
