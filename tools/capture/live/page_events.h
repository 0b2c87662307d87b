// What the server sends a page, as Server-Sent Events: each buffer (its
// counts as base64 of little-endian int16, with the settings it was taken
// with and its measurements), the device's status, the plug-in's log lines.
#pragma once

#include <string>

#include "live/live_feed.h"

namespace capture::live {

// One "event: buffer" with its JSON; the page applies the calibration sent
// in the status to the counts.
std::string BufferEvent(const LiveBuffer& b, const Calibration& calibration);
std::string StatusEvent(const DeviceStatus& s, const Calibration& calibration);
std::string LogEvent(const std::string& line);
// Tells a page how many buffers it missed because it was not ready for them.
std::string SkippedEvent(unsigned long long skipped);

std::string Base64(const void* data, size_t bytes);
// `text` as a JSON string literal, quotes included.
std::string JsonText(const std::string& text);

}  // namespace capture::live
