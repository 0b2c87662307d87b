// The Bus Pirate v3/v4 binary bitbang mode: the handshake (0x00 until
// "BBIO"), the continuous voltage stream (0x15) framed into samples, and the
// exit command. Also tells apart the two look-alikes the handshake meets: a
// Bus Pirate 5/5XL/6 in legacy binary mode (it answers "BBIO1" but has no
// stream) and one in its own binary interface (it answers every zero with an
// error frame).
#pragma once

#include <cstdint>
#include <memory>

#include "protocol/link_rates.h"
#include "session/device_session.h"

namespace voltlink::session {

struct BitbangHandshake {
  enum class Outcome {
    Entered,     // bitbang mode, the stream started: `session` reads it
    LegacyMode,  // a Bus Pirate 5/5XL/6 in legacy binary mode (now left idle)
    Refused,     // no "BBIO" answer in all the attempts
  };
  Outcome outcome = Outcome::Refused;
  // Some zero was answered the way the binary interface answers one.
  bool binaryInterfaceAnswers = false;
  // Some reply that was no answer held bytes that are no text: a v3 may be
  // there at a faster rate.
  bool heardNoise = false;
  std::unique_ptr<DeviceSession> session;
};

// Up to 20 attempts of 0x00 and a five-byte answer, each logged; after
// "BBIO", the stream start and a look at its first bytes.
BitbangHandshake EnterBitbang(platform::SerialPort& port, LogSink log);

// In bitbang mode, on `link`: the stream start and a look at its first
// bytes; the session watches the stream's pace against the link's rate and
// leaves the port at 115200, where the exit command leaves a v3.
BitbangHandshake StartStream(platform::SerialPort& port, LogSink log, const bitbang::LinkRate& link);

}  // namespace voltlink::session
