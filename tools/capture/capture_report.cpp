#include "capture_report.h"

#include <algorithm>
#include <cstdio>

#include "exit_codes.h"
#include "interrupt.h"

namespace capture {

void WarnIfUncrossable(const CaptureInfo& info) {
  bool triggered = info.modeIndex == 1 || info.modeIndex == 2;
  if (!triggered || !LevelUncrossable(info.levelPercent)) return;
  std::fprintf(stderr,
               "voltlink-capture: warning: a trigger level of %d %% (%.2f V) is never crossed by a "
               "0..6.6 V signal, so %s mode will wait for an edge that cannot come; give --level "
               "between 1 and 99, or --mode auto\n",
               info.levelPercent, info.LevelVolts(), ModeName(info.modeIndex));
}

namespace {

void ReportRange(const CaptureInfo& info, const std::vector<int16_t>& samples, double seconds) {
  std::fprintf(stderr, "voltlink-capture: no trigger edge in %.1f s", seconds);
  if (samples.empty()) {
    std::fprintf(stderr, " (and no samples to tell where the signal is)\n");
    return;
  }
  auto [low, high] = std::minmax_element(samples.begin(), samples.end());
  std::fprintf(stderr,
               ": the signal stayed between %.2f V and %.2f V (%d %%..%d %% of full scale), the "
               "level is %d %% (%.2f V); give a --level inside that range%s\n",
               info.calibration.Volts(*low), info.calibration.Volts(*high), *low * 100 / 1024,
               *high * 100 / 1024, info.levelPercent, info.LevelVolts(),
               info.modeIndex == 0 ? "" : ", or use --mode auto");
}

}  // namespace

// A triggered capture in which no buffer began at an edge says where the
// signal was, from its own buffers or, having none, from one taken by hand.
void ExplainNoEdge(PluginLibrary& p, const CaptureInfo& info, const Outcome& got) {
  if (info.FreeRun() || got.ending == Ending::kDisconnected || got.ending == Ending::kSilent) return;
  std::vector<int16_t> seen;
  for (const Buffer& b : got.buffers) {
    if (StartsAtEdge(b.samples, info.LevelCounts(), info.edge)) return;
    seen.insert(seen.end(), b.samples.begin(), b.samples.end());
  }
  if (seen.empty() && got.ending == Ending::kInterrupted) return;
  if (seen.empty()) seen = SampleSignal(p, info);
  ReportRange(info, seen, got.seconds);
}

int Ended(const Outcome& got, const CaptureInfo& info, double limit) {
  switch (got.ending) {
    case Ending::kComplete: return kOk;
    case Ending::kTimedOut:
      if (info.Continuous()) {  // the end asked for
        std::fprintf(stderr, "voltlink-capture: time limit of %.1f s reached: %zu buffer(s)\n", limit,
                     got.buffers.size());
        return kOk;
      }
      std::fprintf(stderr, "voltlink-capture: time limit of %.1f s reached before %d buffer(s)\n", limit,
                   info.buffers);
      return kTimedOut;
    case Ending::kInterrupted:
      std::fprintf(stderr, "voltlink-capture: interrupted\n");
      return InterruptExitCode();
    case Ending::kDisconnected:
      std::fprintf(stderr, "voltlink-capture: device disconnected (the plug-in logged \"%s\"): plug it in and run again\n",
                   CaptureSession::Get().StateLine().c_str());
      return kDisconnected;
    case Ending::kSilent:
      std::fprintf(stderr, "voltlink-capture: no samples: %s\n", CaptureSession::Get().StateLine().c_str());
      return kNoSamples;
    case Ending::kWriteFailed:
      std::fprintf(stderr, "voltlink-capture: %s\n", got.writeError.c_str());
      return kNoOutput;
  }
  return kOk;
}

}  // namespace capture
