// What a load is expected to leave in the record and the plug-in-wide
// values, and one check that compares all of it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host_interface/plugin_api.h"
#include "session/device_session.h"

namespace settings_testing {

// Starts as the load of an empty object: every member at its read default.
struct Loaded {
  uint8_t mode = 2;
  uint8_t type = 0;
  int32_t level = 0;
  int32_t bufferSize = 1024;
  int32_t period = 0;  // the sampling-period index
  int32_t comPort = 1;
  int32_t offset = 0;
  float gain = 1.0f;
  int32_t ioPin = 0;
  voltlink::session::ProtocolChoice protocol = voltlink::session::ProtocolChoice::Auto;
  // The whole record fell back to the defaults (no usable file).
  bool defaulted = false;
};

using Adjust = std::function<void(Loaded&)>;

// The defaults applied for want of a usable file: the COM port stays.
inline void Defaulted(Loaded& e) {
  e.comPort = 3;
  e.defaulted = true;
}

// Compares the record (as SettingsTest set it up) and the plug-in-wide values.
void ExpectLoaded(const ScopeSettings& s, const Loaded& e);

}  // namespace settings_testing
