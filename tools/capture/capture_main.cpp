// voltlink-capture: drives the plug-in the way the host application does and
// writes what it captured, so the plug-in can be tried without the host.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "acquisition.h"
#include "capture_report.h"
#include "capture_summary.h"
#include "common/plugin_library.h"
#include "connect_wait.h"
#include "device_link.h"
#include "exit_codes.h"
#include "formats/csv_writer.h"
#include "formats/output_formats.h"
#include "interrupt.h"
#include "live/live_mode.h"
#include "options.h"
#include "output_file.h"
#include "plot_script.h"
#include "sample_rates.h"
#include "scan.h"
#include "voltlink_version.h"

namespace capture {
namespace {

// What the capture writes, by path: the CSV, streamed as buffers come, and
// a format written at the end (`atEnd`, at `finished`), if one was asked for.
struct Outputs {
  std::string csv, finished, script, png;
  const OutputFormat* atEnd = nullptr;
  bool plot = false;  // the script is written
  bool draw = false;  // and gnuplot is run on it
};

Outputs OutputsFor(const Options& o) {
  Outputs out;
  const OutputFormat& format = FormatOf(o.format);
  out.csv = format.streamed ? o.out : o.out + FormatOf(Format::kCsv).extension;
  if (!format.streamed) {
    out.atEnd = &format;
    out.finished = o.out;
  }
  // A CSV on stdout has no file for gnuplot to read.
  out.plot = out.csv != "-";
  out.draw = out.plot && o.plot;
  out.script = o.out + ".gp";
  out.png = o.out + ".png";
  return out;
}

// Everything that would stop the results from being saved, found before the
// device is touched.
std::string CheckOutputs(const Outputs& out) {
  std::string reason;
  // The file the user named first, then the CSV beside it, then the plot's.
  if (out.atEnd) reason = out.atEnd->checkReplaceable(out.finished);
  if (reason.empty() && out.csv != "-") reason = FormatOf(Format::kCsv).checkReplaceable(out.csv);
  if (reason.empty() && out.plot) reason = CheckReplaceable(out.script, Kind::kPlotScript);
  // A picture is ours to redraw only beside the script that drew it.
  if (reason.empty() && out.draw && FileExists(out.png) && !FileExists(out.script))
    reason = out.png +
             " exists and was not drawn by an earlier capture: choose another file name (it was "
             "left as it is)";
  return reason;
}

// Summaries go where the CSV does not.
std::FILE* Talk(const Outputs& out) { return out.csv == "-" ? stderr : stdout; }

void Plot(const Options& o, const Outputs& out, const CaptureInfo& info,
          const std::vector<Buffer>& buffers) {
  if (!out.plot) return;
  if (buffers.empty()) {
    std::fprintf(Talk(out), "no plot: no buffer was captured\n");
    return;
  }
  std::string error = WritePlotScript({out.csv, out.script, out.png, o.autoscale}, info, buffers);
  if (!error.empty()) {
    std::fprintf(stderr, "voltlink-capture: no plot: %s\n", error.c_str());
    return;
  }
  if (!o.plot) return;
  int code = 0;
  switch (RunGnuplot(out.script, code)) {
    case GnuplotResult::kDrawn: std::fprintf(Talk(out), "plot: %s\n", out.png.c_str()); break;
    case GnuplotResult::kNotInstalled:
      std::fprintf(Talk(out), "plot script: %s (gnuplot not found; run it on this to draw %s)\n",
                   out.script.c_str(), out.png.c_str());
      break;
    case GnuplotResult::kFailed:
      std::fprintf(stderr,
                   "voltlink-capture: gnuplot failed on %s (exit %d; its messages are above)\n",
                   out.script.c_str(), code);
      break;
  }
}

// The measurements of what was kept, on stderr and for the outputs.
void Summarise(CaptureInfo& info, const Outcome& got, const StreamPace& pace) {
  info.rate = RateFor(pace);
  info.polled = CaptureSession::Get().Polled();
  if (got.buffers.empty()) return;
  info.measured = DescribeMeasurements(MeasureCapture(info, got.buffers, info.rate));
  std::fprintf(stderr, "voltlink-capture: measured: %s\n", info.measured.c_str());
  std::string rate = DescribeRate(pace);
  if (!rate.empty())
    std::fprintf(stderr,
                 "voltlink-capture: %s: the plot and the session file use the measured rate\n",
                 rate.c_str());
}

void ReportKept(const Outputs& out, const Outcome& got, const CaptureInfo& info) {
  const char* where = out.csv == "-" ? "stdout" : out.csv.c_str();
  size_t samples = 0;
  for (const Buffer& b : got.buffers) samples += b.samples.size();
  if (info.Continuous())
    std::fprintf(Talk(out), "captured %zu buffer(s) of %d samples: %s\n",
                 got.buffers.size() - got.incomplete, info.bufferSize, where);
  else if (info.samples > 0)
    std::fprintf(Talk(out), "%s %zu of %lld samples (%zu buffer(s) of up to %d): %s\n",
                 got.ending == Ending::kComplete ? "captured" : "kept", samples, info.samples,
                 got.buffers.size(), info.bufferSize, where);
  else
    std::fprintf(Talk(out), "%s %zu of %d buffer(s) of %d samples: %s\n",
                 got.ending == Ending::kComplete ? "captured" : "kept",
                 got.buffers.size() - got.incomplete, info.buffers, info.bufferSize, where);
  if (got.incomplete)
    std::fprintf(Talk(out),
                 "and the incomplete buffer it was filling, %zu samples (marked in the CSV)\n",
                 got.buffers.back().samples.size());
}

// The format written at the end (the session file), assembled from the
// buffers once the device is stopped.
bool SaveAtEnd(const Outputs& out, const CaptureInfo& info, const Outcome& got) {
  if (!out.atEnd) return true;
  std::string error = out.atEnd->write(out.finished, info, got.buffers);
  if (error.empty()) std::fprintf(Talk(out), "%s: %s\n", out.atEnd->what, out.finished.c_str());
  else std::fprintf(stderr, "voltlink-capture: %s\n", error.c_str());
  return error.empty();
}

// The run's first line: which settings file the plug-in reads, or that there
// is none (then its defaults apply, COM3 among them, unless -d names the
// device: then COM3 is not where the plug-in goes).
void SaySettingsFile(const PluginLibrary& p, const DeviceLink& link) {
  // A copy of the plug-in (-d on Windows) reads the user's settings, rewritten.
  const std::string path =
      link.UserSettings().empty() ? PluginSettingsPath(p) : link.UserSettings();
  const std::string& device = link.Device();
  if (path.empty())
    std::fprintf(stderr, "voltlink-capture: settings: the plug-in's file cannot be told\n");
  else if (FileExists(path)) std::fprintf(stderr, "voltlink-capture: settings: %s\n", path.c_str());
  else
    std::fprintf(stderr,
                 "voltlink-capture: settings: no %s, so the plug-in's defaults apply (%s)\n",
                 path.c_str(), device.empty() ? "COM3" : ("the device " + device).c_str());
}

// The settings in effect, the amount and how long it may take.
void SayPlan(const CaptureInfo& info, double limit) {
  char until[48];
  if (std::isinf(limit)) std::snprintf(until, sizeof until, "until Ctrl-C");
  else std::snprintf(until, sizeof until, "time limit %.0f s", limit);
  if (info.Continuous())
    std::fprintf(stderr, "voltlink-capture: %s, continuous, port %s, %s\n", Describe(info).c_str(),
                 info.port.c_str(), until);
  else
    std::fprintf(stderr, "voltlink-capture: %s, %d buffer(s), port %s, %s\n",
                 Describe(info).c_str(), info.buffers, info.port.c_str(), until);
}

int Capture(PluginLibrary& p, const Options& o, const Outputs& out, CaptureInfo& info,
            CsvWriter& csv, bool& abandoned) {
  ConnectEnd connected = ConnectUnlessInterrupted(p);
  if (connected == ConnectEnd::kAbandoned) {
    std::fprintf(stderr,
                 "voltlink-capture: interrupted while connecting (the device had not entered "
                 "bitbang mode, so it is as it was)\n");
    abandoned = true;
    return InterruptExitCode();
  }
  if (connected == ConnectEnd::kFailed) {
    ReportConnectFailure(o);
    p.Disconnect();
    return kNoDevice;
  }
  info.port = o.device.empty() ? CaptureSession::Get().PortName() : o.device;
  info.polled = CaptureSession::Get().Polled();
  info.startedUtc = UtcNow();
  std::string error;
  if (!csv.WriteColumns(info, error)) {
    p.Disconnect();
    std::fprintf(stderr, "voltlink-capture: %s\n", error.c_str());
    return kNoOutput;
  }
  Apply(p, info);
  double limit = o.timeLimitSeconds > 0 ? o.timeLimitSeconds : DefaultTimeLimit(info);
  SayPlan(info, limit);
  Outcome got = Acquire(p, o, info, csv, limit);
  ExplainNoEdge(p, info, got);
  p.Disconnect();
  const StreamPace pace =
      info.FreeRun() ? CaptureSession::Get().WholeStream() : CaptureSession::PaceOf(got.buffers);
  Summarise(info, got, pace);
  if (got.ending != Ending::kWriteFailed && !got.buffers.empty() &&
      !csv.WriteSummary(info, pace, got.writeError))
    got.ending = Ending::kWriteFailed;
  csv.Close();
  ReportKept(out, got, info);
  int code = Ended(got, info, limit);
  if (!SaveAtEnd(out, info, got) && code == kOk) code = kNoOutput;
  CleanupDone();
  // A full disk would leave a broken script beside the kept buffers.
  if (got.ending == Ending::kWriteFailed)
    std::fprintf(Talk(out), "no plot: the CSV could not be written\n");
  else Plot(o, out, info, got.buffers);
  return code;
}

int Main(int argc, char** argv) {
  Options o;
  std::string error;
  ParseResult parsed = ParseOptions(argc, argv, o, error);
  if (parsed == ParseResult::kVersion) {
    std::printf("voltlink-capture %s\n", VOLTLINK_VERSION);
    return kOk;
  }
  int answered = AnswerParse(parsed, "voltlink-capture", Usage(), error);
  if (answered >= 0) return answered;
  if (o.scan) return Scan(o);
  Outputs out = OutputsFor(o);
  CatchInterrupts();
  // The live scope writes no files.
  if (std::string reason = o.live ? "" : CheckOutputs(out); !reason.empty()) {
    std::fprintf(stderr, "voltlink-capture: %s\n", reason.c_str());
    return kNoOutput;
  }
  DeviceLink link;
  const std::string plugin = o.plugin.empty() ? DefaultPluginPath() : o.plugin;
  if (!o.device.empty() && !link.Make(o.device, plugin, error)) {
    std::fprintf(stderr, "voltlink-capture: %s\n", error.c_str());
    return kNoDevice;
  }
  PluginLibrary p{};
  // A copy of the plug-in is removed with its folder, which Windows allows
  // only once it is unloaded: this runs before the link's destructor.
  struct UnloadCopy {
    PluginLibrary& p;
    bool copy;
    ~UnloadCopy() {
      if (copy) UnloadPlugin(p);
    }
  } unloadCopy{p, !link.CopySettings().empty()};
  if (!LoadPlugin(o.device.empty() ? plugin : link.Plugin(), p, error)) {
    std::fprintf(stderr, "voltlink-capture: %s\n", error.c_str());
    return kNoPlugin;
  }
  if (std::string rate = ChooseSampleRate(p, o); !rate.empty()) {
    std::fprintf(stderr, "voltlink-capture: %s\n", rate.c_str());
    return kBadOption;
  }
  CaptureSession::Get().Start(0, 0, o.verbose);
  CaptureSession::Get().SetDevice(o.device, link.CopySettings(), link.UserSettings());
  SaySettingsFile(p, link);
  if (o.live) return live::RunLive(p, o);
  CaptureInfo info = Prepare(p, o);
  if (RefuseUncrossable(info, o.levelSet)) return kBadOption;
  const bool existed = out.csv != "-" && FileExists(out.csv);
  std::FILE* file = OpenOutput(out.csv, Kind::kCsv, error);
  if (!file) {
    std::fprintf(stderr, "voltlink-capture: %s\n", error.c_str());
    return kNoOutput;
  }
  CsvWriter csv(file, out.csv == "-" ? "stdout" : out.csv);
  const bool headerWritten = csv.WriteHeader(info, error);
  if (!headerWritten) std::fprintf(stderr, "voltlink-capture: %s\n", error.c_str());
  bool abandoned = false;
  int code = headerWritten ? Capture(p, o, out, info, csv, abandoned) : kNoOutput;
  // A capture that never started leaves no file of its own behind.
  bool started = headerWritten && code != kNoDevice && !abandoned;
  if (!started && !existed && csv.Close() && out.csv != "-") std::remove(out.csv.c_str());
  if (abandoned) {
    // The plug-in's Connect still runs: unloading it under that thread
    // would crash, so the program ends here, its own files tidied.
    link.Remove();
    std::fflush(nullptr);
    std::_Exit(code);
  }
  return code;
}

}  // namespace
}  // namespace capture

int main(int argc, char** argv) { return capture::Main(argc, argv); }
