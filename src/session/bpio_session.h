// The Bus Pirate 5/5XL/6 binary interface (BPIO2) as a sample source. The
// firmware has no voltage stream: each reading is one status request for
// the ADC and its reply, so the session keeps exactly one request in
// flight, stamps each reading on the monotonic clock and turns the readings
// into samples on the host's time axis (reading_resampler.h). It sends
// nothing but status requests: no configuration, no power supply or
// pull-ups, no mode change, and none of the inputs that crash the firmware.
#pragma once

#include "session/device_session.h"

namespace voltlink::session {

// Looks for the binary interface on `port`: drains whatever is waiting (a
// reply left by an earlier run, the answers to the handshake's zeros),
// sends one status request and reads its whole reply. A status reply with
// the pins' voltages makes a session; the host is told which model it is.
Connection ConnectBinaryInterface(platform::SerialPort& port, const char* portName,
                                  const SessionOptions& options, LogSink log);

}  // namespace voltlink::session
