// The Bus Pirate 5/5XL/6 binary interface polled as a sample source, once
// the connect probe found it (bpio_session.h): one status request in
// flight, each reading stamped and resampled onto the host's time axis.
#pragma once

#include <memory>

#include "session/device_session.h"

namespace voltlink::session {

// Reads IO`pin` of the device named `model` (a name that outlives the
// session) on `port`.
std::unique_ptr<DeviceSession> StartBpioPolling(platform::SerialPort& port, LogSink log, int pin,
                                                const char* model);

}  // namespace voltlink::session
