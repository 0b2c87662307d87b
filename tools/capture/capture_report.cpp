#include "capture_report.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "edge_census.h"
#include "exit_codes.h"
#include "interrupt.h"

namespace capture {

std::string UncrossableLevel(int modeIndex, int levelPercent, double levelVolts,
                             const std::string& whose, const std::string& fix) {
  bool triggered = modeIndex == common::kNormalMode || modeIndex == common::kSingleMode;
  if (!triggered || !LevelUncrossable(levelPercent)) return "";
  char text[400];
  std::snprintf(text, sizeof text,
                "a trigger level of %d %% (%.2f V)%s is never crossed: the plug-in's samples lie "
                "between 0 and 1023 counts (0..6.6 V), so %s mode would wait for an edge that "
                "cannot come; %s",
                levelPercent, levelVolts, whose.c_str(), ModeName(modeIndex), fix.c_str());
  return text;
}

bool RefuseUncrossable(const CaptureInfo& info, bool levelGiven) {
  std::string reason = UncrossableLevel(info.modeIndex, info.levelPercent, info.LevelVolts(),
                                        levelGiven ? "" : " (the settings file's TriggerLevel)",
                                        "give --level between 1 and 99, or --mode auto");
  if (reason.empty()) return false;
  std::fprintf(stderr, "voltlink-capture: %s\n", reason.c_str());
  return true;
}

namespace {

std::string Said(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Said(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// The level inside the signal's range: what else the samples show kept the
// trigger from firing.
std::string InsideCause(const CaptureInfo& info, const std::vector<std::vector<int16_t>>& runs,
                        double seenSeconds) {
  const EdgeCensus c = CountEdges(runs, info.LevelCounts(), info.edge);
  const char* wanted = EdgeName(info.edge);
  const char* other =
      EdgeName(info.edge == common::kRisingEdge ? common::kFallingEdge : common::kRisingEdge);
  const char* orAuto = info.modeIndex == common::kAutoMode ? "" : ", or --mode auto";
  if (c.wanted == 0 && c.other == 0)
    return Said(
        "no buffer seen crosses it (each stays on one side): the signal moves more slowly than a "
        "buffer of %d samples; give a larger --buffer-size%s",
        info.bufferSize, orAuto);
  if (c.wanted == 0)
    return Said(
        "in the %.2f s of signal seen it crossed the level %s %d time(s) and never %s, which the "
        "trigger waits for: give --edge %s%s",
        seenSeconds, other, c.other, wanted, other, orAuto);
  if (c.taken == 0)
    return Said(
        "it crossed the level %s %d time(s) in the %.2f s seen, but never as the trigger's edge "
        "takes it: each crossing is a spike or noise that is back within a sample (the edge "
        "needs two samples in a row past the level, or a rest on it from the near side); %s",
        wanted, c.wanted, seenSeconds,
        info.modeIndex == common::kAutoMode
            ? "a level the signal passes for longer gives edges it takes (auto "
              "mode's buffers start without one meanwhile)"
            : "give --mode auto (buffers then start without an edge), or a level "
              "the signal passes for longer");
  return Said(
      "the %.2f s seen hold %d %s edge(s) the trigger takes, yet none came while the plug-in "
      "waited: the signal is not always like this (edges that come and go, or a signal that "
      "started only after the wait)%s",
      seenSeconds, c.taken, wanted,
      info.modeIndex == common::kAutoMode ? "" : "; give --mode auto to see it anyway");
}

}  // namespace

std::string DescribeNoEdge(const CaptureInfo& info, const std::vector<std::vector<int16_t>>& runs,
                           double seconds) {
  std::string text = Said("no trigger edge in %.1f s", seconds);
  int16_t low = 0, high = 0;
  size_t samples = 0;
  for (const std::vector<int16_t>& r : runs) {
    if (r.empty()) continue;
    auto [lo, hi] = std::minmax_element(r.begin(), r.end());
    low = samples == 0 ? *lo : std::min(low, *lo);
    high = samples == 0 ? *hi : std::max(high, *hi);
    samples += r.size();
  }
  if (samples == 0) return text + " (and no samples to tell where the signal is)";
  const int32_t level = info.LevelCounts();
  text += Said(": the signal stayed between %.2f V and %.2f V (%d %%..%d %% of full scale), ",
               info.calibration.Volts(low), info.calibration.Volts(high), low * 100 / 1024,
               high * 100 / 1024);
  const char* orAuto = info.modeIndex == common::kAutoMode ? "" : ", or use --mode auto";
  if (level < low || level > high)
    return text + Said("the level is %d %% (%.2f V); give a --level inside that range%s",
                       info.levelPercent, info.LevelVolts(), orAuto);
  if (level == low || level == high)
    return text + Said(
                      "and the level, %d %% (%.2f V), is its %s value: the signal reaches the "
                      "level but never passes it, as an edge must; give a --level inside that "
                      "range%s",
                      info.levelPercent, info.LevelVolts(), level == low ? "lowest" : "highest",
                      orAuto);
  return text +
         Said("so the level, %d %% (%.2f V), is inside it; ", info.levelPercent,
              info.LevelVolts()) +
         InsideCause(info, runs, static_cast<double>(samples) / kSampleRate);
}

namespace {

// What was seen, and the likely causes, most likely first: a stream that
// never began is a device without one; a stream that stopped is a device or
// a line that went away without the port reporting it.
void ExplainSilence(const Outcome& got) {
  if (got.samplesSeen == 0) {
    std::fprintf(
        stderr,
        "voltlink-capture: no samples: the device answered the handshake but sent no sample "
        "in %.1f s. Likely causes: another program on the port stopped the stream (close it); "
        "a device that answers as a Bus Pirate v3/v4 does but has no voltage stream (check "
        "that it is a Bus Pirate v3 or v4; a Bus Pirate 5/5XL/6 needs its binary interface, "
        "BBIO2, on its second port)\n",
        got.silentSeconds);
    return;
  }
  std::fprintf(
      stderr,
      "voltlink-capture: no samples: the stream stopped, no samples for %.1f s after %llu "
      "samples. Likely causes: another program on the port stopped the stream (close it); "
      "the Bus Pirate was reset or lost power (check its USB cable and hub); the USB adapter "
      "stalled (unplug and replug it). Then run again\n",
      got.silentSeconds, static_cast<unsigned long long>(got.samplesSeen));
}

}  // namespace

// A triggered capture in which no buffer began at an edge says where the
// signal was, from its own buffers or, having none, from one taken by hand.
void ExplainNoEdge(PluginLibrary& p, const CaptureInfo& info, const Outcome& got) {
  if (info.FreeRun() || got.ending == Ending::kDisconnected || got.ending == Ending::kSilent)
    return;
  std::vector<std::vector<int16_t>> seen;
  for (const Buffer& b : got.buffers) {
    if (StartsAtEdge(b.samples, info.LevelCounts(), info.edge)) return;
    seen.push_back(b.samples);
  }
  if (seen.empty() && got.ending == Ending::kInterrupted) return;
  if (seen.empty()) seen.push_back(SampleSignal(p, info));
  std::fprintf(stderr, "voltlink-capture: %s\n", DescribeNoEdge(info, seen, got.seconds).c_str());
}

int Ended(const Outcome& got, const CaptureInfo& info, double limit) {
  switch (got.ending) {
    case Ending::kComplete: return kOk;
    case Ending::kTimedOut:
      if (info.Continuous()) {  // the end asked for
        std::fprintf(stderr, "voltlink-capture: time limit of %.1f s reached: %zu buffer(s)\n",
                     limit, got.buffers.size());
        return kOk;
      }
      std::fprintf(stderr, "voltlink-capture: time limit of %.1f s reached before %d buffer(s)\n",
                   limit, info.buffers);
      return kTimedOut;
    case Ending::kInterrupted:
      std::fprintf(stderr, "voltlink-capture: interrupted\n");
      return InterruptExitCode();
    case Ending::kDisconnected:
      std::fprintf(stderr,
                   "voltlink-capture: device disconnected (the plug-in logged \"%s\"): plug it in "
                   "and run again\n",
                   CaptureSession::Get().StateLine().c_str());
      return kDisconnected;
    case Ending::kSilent: ExplainSilence(got); return kNoSamples;
    case Ending::kWriteFailed:
      std::fprintf(stderr, "voltlink-capture: %s\n", got.writeError.c_str());
      return kNoOutput;
  }
  return kOk;
}

// The plug-in's own lines about the failed connect (the port it tried, the
// ports there are, how the handshake ended), shown without -v, and what to do.
void ReportConnectFailure(const Options& o) {
  std::fprintf(stderr, "voltlink-capture: device not connected%s%s: %s\n",
               o.device.empty() ? "" : " at ", o.device.c_str(),
               CaptureSession::Get().ConnectText().c_str());
  bool openFailed = false;
  for (const std::string& line : CaptureSession::Get().Explanations()) {
    if (line.rfind("Settings", 0) == 0) continue;  // said when it was read
    if (!o.verbose) std::fprintf(stderr, "voltlink-capture: plug-in: %s\n", line.c_str());
    openFailed |= line.rfind("Failed opening", 0) == 0;
  }
  // A Bus Pirate 5/6 in its legacy mode is refused with its own advice.
  if (CaptureSession::Get().ConnectText().find("legacy binary mode") != std::string::npos) return;
  if (!o.device.empty())
    std::fprintf(stderr,
                 "voltlink-capture: %s opened, but no Bus Pirate answered there: check that it is "
                 "the Bus Pirate's device, and power-cycle the Bus Pirate\n",
                 o.device.c_str());
  else if (openFailed)
    std::fprintf(stderr,
                 "voltlink-capture: set ComPortNumber in the settings file to one of the ports "
                 "listed (or name the port for this run with -d, %s), and close any other "
                 "program that has the port open\n",
#ifdef _WIN32
                 "e.g. -d COM4");
#else
                 "e.g. -d /dev/ttyUSB0");
#endif
  else
    std::fprintf(stderr,
                 "voltlink-capture: check that the port is the Bus Pirate's (--scan --probe "
                 "tells), and power-cycle the Bus Pirate\n");
}

}  // namespace capture
