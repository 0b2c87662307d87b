// The effective settings of one capture, as printed before it starts and
// written at the head of every output.
#pragma once

#include <string>

#include "common/host_indices.h"
#include "options.h"
#include "polled_device.h"
#include "signal_scale.h"

namespace capture {

struct CaptureInfo {
  int modeIndex = 0;  // host trigger-mode index: 0 auto, 1 normal, 2 single, 3 free-run
  int edge = 0;       // 0 rising, 1 falling
  int levelPercent = 0;
  int bufferSize = 1024;
  int buffers = 1;  // asked for
  Calibration calibration;
  std::string port;        // as the plug-in opened it, or the --device path
  std::string startedUtc;  // ISO 8601
  // Known once the capture ended: the device's pace as measured (the link's
  // nominal rate until then) and the measurements' line, for the plot and
  // the session file.
  double rate = kSampleRate;
  std::string measured;
  // A device read one request at a time: its model from Connect on, its
  // readings a second once the plug-in said them.
  PolledDevice polled{};

  long long samples = 0;  // --samples: exactly this many; 0 whole buffers
  bool FreeRun() const { return modeIndex == common::kFreeRunMode; }
  bool Continuous() const { return buffers >= kContinuousBuffers; }
  int32_t LevelCounts() const { return capture::LevelCounts(levelPercent); }
  double LevelVolts() const { return calibration.Volts(LevelCounts()); }
};

// "mode normal, edge rising, level 50 % (3.30 V), buffer size 1024 samples"
std::string Describe(const CaptureInfo& info);
// The current time as 2026-12-22T06:40:00Z.
std::string UtcNow();

}  // namespace capture
