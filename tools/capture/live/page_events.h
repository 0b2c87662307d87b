// What the server sends a page, as Server-Sent Events: each buffer (its
// counts as base64 of little-endian int16, with the settings it was taken
// with and its measurements), the device's status, the plug-in's log lines.
#pragma once

#include <string>

#include "live/live_feed.h"
#include "measurements.h"

namespace capture::live {

// One "event: buffer" with its JSON; the page applies the calibration sent
// in the status to the counts.
std::string BufferEvent(const LiveBuffer& b, const Calibration& calibration);
// The measurements of samples [from, to) of `b` as JSON: the one place the
// page's figures (the whole buffer's, and those between its cursors) come
// from the capture's measurement module.
std::string MeasurementsOf(const LiveBuffer& b, size_t from, size_t to,
                           const Calibration& calibration);
// The same as the module's result, for the downloads' "# measured:" line.
Measurements MeasureBuffer(const LiveBuffer& b, size_t from, size_t to,
                           const Calibration& calibration);
// `reconnect`: the page chose to connect again by itself when the device comes back.
std::string StatusEvent(const DeviceStatus& s, const Calibration& calibration, bool reconnect);
// What the plug-in offers (device_offer.h), once per page.
std::string DeviceEvent(const std::string& offerJson);
std::string LogEvent(const std::string& line);
// Tells a page how many buffers it missed because it was not ready for them.
std::string SkippedEvent(unsigned long long skipped);

std::string Base64(const void* data, size_t bytes);
// `text` as a JSON string literal, quotes included.
std::string JsonText(const std::string& text);

}  // namespace capture::live
