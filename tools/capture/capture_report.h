// What the capture tells the user about how it went: the warning before it
// starts, where the signal was when no edge came, and why it ended.
#pragma once

#include "acquisition.h"
#include "capture_info.h"
#include "common/plugin_library.h"
#include "options.h"

namespace capture {
// Empty when a trigger level can be crossed in the mode (host index), else
// why not; `whose` follows the level's figures, `fix` ends the sentence.
std::string UncrossableLevel(int modeIndex, int levelPercent, double levelVolts,
                             const std::string& whose, const std::string& fix);

// Normal and single mode at a level no 0..1023 sample can cross: said at
// once, before the device is touched (true: the capture is refused).
bool RefuseUncrossable(const CaptureInfo& info, bool levelGiven);

// A triggered capture in which no buffer began at an edge: the range the
// signal stayed in, from its buffers or from one taken by hand (while the
// plug-in is still connected).
void ExplainNoEdge(PluginLibrary& p, const CaptureInfo& info, const Outcome& got);
// Its words, from the samples seen (`runs`, each consecutive) after
// `seconds` without an edge: where the signal stayed against the level,
// and, with the level inside that range, what else the samples show kept
// the trigger from firing.
std::string DescribeNoEdge(const CaptureInfo& info, const std::vector<std::vector<int16_t>>& runs,
                           double seconds);

// A Connect that failed: the plug-in's status text and its own lines that
// explain it (the port tried, the ports there are), then what to do.
void ReportConnectFailure(const Options& o);

// The message for how the capture ended; the exit code.
int Ended(const Outcome& got, const CaptureInfo& info, double limit);

}  // namespace capture
