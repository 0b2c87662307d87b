// Which session a device gets: the one whose protocol it answers.
#include <string>

#include "protocol/link_rates.h"
#include "session/bitbang_session.h"
#include "session/bpio_session.h"
#include "session/device_session.h"
#include "session/fast_link.h"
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

Connection Entered(BitbangHandshake& handshake) {
  Connection c;
  c.session = std::move(handshake.session);
  c.hostText = "Bus Pirate";
  c.logLine = "Entered bitbang mode!";
  return c;
}

// Said whenever a fast period was chosen but the stream runs at 5720.
void SlowLinkAfterAll(LogSink log, const bitbang::LinkRate& link, const char* why) {
  LogLine(log,
          "The %u samples/s period needs a Bus Pirate v3 (%s): connecting at %u samples/s "
          "instead, so the time axis is %.1f times too short; choose the first sampling period",
          link.samplesPerSecond, why, bitbang::kSamplesPerSecond,
          static_cast<double>(link.samplesPerSecond) / bitbang::kSamplesPerSecond);
}

// A fast link, from wherever the device is: its prompt at 115200, the baud
// command, bitbang mode and the stream at the new rate.
bool ConnectFast(platform::SerialPort& port, const bitbang::LinkRate& link, LogSink log,
                 Connection& out) {
  LogLine(log, "Bringing the link to %u baud for %u samples/s...", link.baud,
          link.samplesPerSecond);
  const PromptFound found = FindPrompt(port, log);
  if (found == PromptFound::LegacyMode) {
    SlowLinkAfterAll(log, link, "a Bus Pirate 5/5XL/6 in legacy binary mode has no terminal here");
    return false;
  }
  if (found == PromptFound::Nothing) {
    SlowLinkAfterAll(log, link, "no Bus Pirate v3 terminal answered");
    return false;
  }
  const LinkSwitch sw = SwitchLink(port, link, log);
  if (!sw.switched) {
    if (!RecoverFromFastLink(port, log))
      LogLine(log, "The device may be stuck at %u baud: unplug it and plug it in again", link.baud);
    SlowLinkAfterAll(log, link, "the device did not change its link speed");
    return false;
  }
  LogLine(log, "Link at %u baud", link.baud);
  if (sw.wholeAnswer)
    LogLine(log,
            "The device answered the baud command whole: a Bus Pirate v4 keeps its own pace on "
            "any link; the measured rate is logged once the stream runs");
  if (!EnterBitbangFromPrompt(port, log)) {
    RecoverFromFastLink(port, log);
    return false;
  }
  BitbangHandshake started = StartStream(port, log, link);
  if (started.outcome != BitbangHandshake::Outcome::Entered) return false;
  out = Entered(started);
  return true;
}

}  // namespace

Connection ConnectDevice(platform::SerialPort& port, const char* portName,
                         const SessionOptions& options, LogSink log) {
  const bitbang::LinkRate& link =
      bitbang::kLinkRates[options.linkRate < bitbang::kLinkRateCount ? options.linkRate : 0];
  if (link.baud != bitbang::kBaud && options.protocol == ProtocolChoice::Binary)
    SlowLinkAfterAll(log, link, "a Bus Pirate 5/5XL/6 reads at its own pace");
  if (link.baud != bitbang::kBaud && options.protocol != ProtocolChoice::Binary) {
    Connection fast;
    if (ConnectFast(port, link, log, fast)) return fast;
  }
  if (options.protocol == ProtocolChoice::Binary) {
    Connection c = ConnectBinaryInterface(port, portName, options, log);
    if (!c.session)
      c.hostText =
          "No Bus Pirate 5/5XL/6 binary interface answered: use the device's second "
          "COM port, with the BBIO2 binary mode selected by `binmode`.";
    return c;
  }

  BitbangHandshake handshake = EnterBitbang(port, log);
  // Noise instead of an answer may be a v3 an earlier connection left at a
  // fast rate: once it is reset to 115200 the handshake runs again.
  if (handshake.outcome == BitbangHandshake::Outcome::Refused && handshake.heardNoise &&
      !handshake.binaryInterfaceAnswers && RecoverFromFastLink(port, log))
    handshake = EnterBitbang(port, log);
  switch (handshake.outcome) {
    case BitbangHandshake::Outcome::Entered: return Entered(handshake);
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
