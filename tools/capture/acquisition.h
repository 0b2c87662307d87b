// One capture run against a connected plug-in: the host's opening sequence,
// the wait for the buffers (written as they complete) and how it ended.
#pragma once

#include <string>
#include <vector>

#include "capture_info.h"
#include "capture_session.h"
#include "common/plugin_library.h"
#include "formats/csv_writer.h"
#include "options.h"

namespace capture {

enum class Ending { kComplete, kTimedOut, kInterrupted, kDisconnected, kSilent, kWriteFailed };

struct Outcome {
  Ending ending = Ending::kComplete;
  std::vector<Buffer> buffers;  // every complete buffer, as written, then an incomplete one
  bool incomplete = false;      // the last buffer is the one that was filling at the end
  double seconds = 0;
  std::string writeError;
  // When the device fell silent: how long nothing came, after how many samples.
  double silentSeconds = 0;
  uint64_t samplesSeen = 0;
};

// Installs the hooks and reads the .cfg's values, the options overriding them.
CaptureInfo Prepare(PluginLibrary& p, const Options& o);
// Sends the effective settings to the plug-in.
void Apply(PluginLibrary& p, const CaptureInfo& info);
// Runs until every buffer is in, the time limit passes, the device goes or
// the user interrupts; stops the plug-in (Run(0)) before returning.
Outcome Acquire(PluginLibrary& p, const Options& o, const CaptureInfo& info, CsvWriter& csv,
                double limitSeconds);
// The time limit when none was given: what was asked for, with room for
// waiting on edges and for connecting.
double DefaultTimeLimit(const CaptureInfo& info);

// The signal's range while stopped, from one buffer started by hand: what a
// capture that found no edge tells the user. Empty when none came.
std::vector<int16_t> SampleSignal(PluginLibrary& p, const CaptureInfo& info);

}  // namespace capture
