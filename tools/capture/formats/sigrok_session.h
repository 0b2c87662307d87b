// A sigrok session file (srzip), as sigrok-cli and PulseView open it: one
// analog channel in volts at the device's sample rate, the buffers back to
// back. Both builds (libzip, cross-built for Win32).
#pragma once

#include <string>
#include <vector>

#include "capture_info.h"
#include "capture_session.h"

namespace capture {

// Empty when `path` may be written: absent, or a session an earlier capture wrote.
std::string CheckSigrokReplaceable(const std::string& path);
// Writes the whole file; empty on success, else the reason.
std::string WriteSigrokSession(const std::string& path, const CaptureInfo& info,
                               const std::vector<Buffer>& buffers);

}  // namespace capture
