// The gnuplot script that draws a capture, and running gnuplot on it.
#pragma once

#include <string>
#include <vector>

#include "capture_info.h"
#include "capture_session.h"

namespace capture {

struct PlotRequest {
  std::string csvPath;     // the data, as gnuplot will open it
  std::string scriptPath;  // written here
  std::string pngPath;     // the picture the script draws
  bool autoscale = false;  // fit the volt axis to the signal instead of 0..6.6 V
};

// Writes the script; empty on success, else the reason.
std::string WritePlotScript(const PlotRequest& request, const CaptureInfo& info,
                            const std::vector<Buffer>& buffers);

// gnuplot quotes a name in single quotes, a quote inside doubled.
std::string GnuplotQuoted(const std::string& text);

enum class GnuplotResult { kDrawn, kNotInstalled, kFailed };
// Runs gnuplot on the script (no shell, so no file name becomes a command);
// its own messages go to stderr. `exitCode` is set when it failed.
GnuplotResult RunGnuplot(const std::string& scriptPath, int& exitCode);

}  // namespace capture
