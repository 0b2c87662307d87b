// voltlink-capture: drives the plug-in the way the host application does and
// writes what it captured, so the plug-in can be tried without the host.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

#include "capture_session.h"
#include "options.h"
#include "output.h"
#include "plugin_library.h"

namespace capture {
namespace {

enum ExitCode { kOk = 0, kBadOption = 2, kNoPlugin = 3, kNoDevice = 4, kTimedOut = 5, kNoOutput = 6 };

struct Acquisition {
  int modeIndex, edge, levelPercent, bufferSize;
};

int IndexOf(const ValueListU8& list, uint8_t value) {
  for (int i = 0; i < list.count; ++i)
    if (list.values[i] == value) return i;
  return 0;
}

// The host's opening sequence; the .cfg values, overridden by the options.
Acquisition Prepare(PluginLibrary& p, const Options& o) {
  CaptureSession& s = CaptureSession::Get();
  p.SetCallbacks(1, CaptureSession::OnLog, CaptureSession::OnConnect, CaptureSession::OnData,
                 CaptureSession::OnTrigger);
  InterfaceDescription description{};
  p.GetWavedeckInterfaceDescription(&description);
  const DeviceCapabilities* caps = nullptr;
  p.GetDeviceCapabilities(&caps);
  ScopeSettings settings{};
  settings.channelCount = 1;
  p.GetWavedeckSettings(&settings);
  int32_t offset = 0;
  float gain = 1.0f;
  p.GetCalibration(0, 0, &offset, &gain);
  (void)s;
  Acquisition a{};
  a.modeIndex = o.mode >= 0 ? o.mode : (caps ? IndexOf(caps->triggerModes, settings.triggerMode) : 0);
  a.edge = o.edge >= 0 ? o.edge : settings.triggerType;
  a.levelPercent = o.levelSet ? o.levelPercent : settings.triggerLevel;
  a.bufferSize = o.bufferSize ? o.bufferSize : settings.bufferSize;
  if (BufferSizeIndex(a.bufferSize) < 0) a.bufferSize = 1024;
  return a;
}

void ShowProgress(size_t done, size_t wanted, double seconds) {
  CaptureSession& s = CaptureSession::Get();
  if (seconds <= 0) return;
  std::fprintf(stderr, "\rcaptured %zu/%zu buffers  trigger rate %.1f/s  %.0f samples/s   ", done,
               wanted, s.TriggerCalls() / seconds, s.SamplesReceived() / seconds);
  std::fflush(stderr);
}

// Runs until every buffer is in or the time limit passes; true when complete.
bool Acquire(PluginLibrary& p, const Options& o, const Acquisition& a) {
  CaptureSession& s = CaptureSession::Get();
  const bool single = a.modeIndex == 2;
  const bool live = isatty(fileno(stderr));
  const auto start = std::chrono::steady_clock::now();
  size_t seen = 0;
  p.Run(1);
  if (o.manualTrigger) p.ManualTrigger();
  for (;;) {
    bool complete = s.WaitComplete(200);
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (live) ShowProgress(s.CompleteBuffers(), o.buffers, elapsed);
    if (complete) break;
    if (elapsed >= o.timeLimitSeconds) break;
    // Single mode stops after each buffer; re-arm it as a host's "run" button would.
    if (single && s.CompleteBuffers() > seen) {
      seen = s.CompleteBuffers();
      p.Run(1);
    }
  }
  if (live) std::fprintf(stderr, "\n");
  p.Run(0);
  return s.CompleteBuffers() >= static_cast<size_t>(o.buffers);
}

int WriteResults(const Options& o, const Acquisition& a) {
  auto buffers = CaptureSession::Get().TakeBuffers();
  if (!WriteCsv(o.out, buffers)) {
    std::fprintf(stderr, "voltlink-capture: cannot write %s\n", o.out.c_str());
    return kNoOutput;
  }
  std::printf("captured %zu buffer(s) of %d samples: %s\n", buffers.size(), a.bufferSize,
              o.out.c_str());
  std::string script = WritePlotScript(o.out, buffers.size(), a.levelPercent);
  if (script.empty() || !o.plot) return kOk;
  if (RunGnuplot(script))
    std::printf("plot: %s.png\n", o.out.c_str());
  else
    std::printf("plot script: %s (gnuplot not found; run it on this to draw %s.png)\n",
                script.c_str(), o.out.c_str());
  return kOk;
}

int Main(int argc, char** argv) {
  Options o;
  std::string error;
  int answered = capture::AnswerParse(ParseOptions(argc, argv, o, error), "voltlink-capture", Usage(), error);
  if (answered >= 0) return answered;
  if (!o.device.empty()) {
    std::string dir = LinkEveryComPort(o.device);
    if (dir.empty()) {
      std::fprintf(stderr, "voltlink-capture: --device is for the native build only\n");
      return kBadOption;
    }
#ifndef _WIN32
    setenv("VOLTLINK_SERIAL_DIR", dir.c_str(), 1);
#endif
  }
  PluginLibrary p{};
  if (!LoadPlugin(o.plugin.empty() ? DefaultPluginPath() : o.plugin, p, error)) {
    std::fprintf(stderr, "voltlink-capture: %s\n", error.c_str());
    return kNoPlugin;
  }
  CaptureSession::Get().Start(0, 0, o.verbose);
  Acquisition a = Prepare(p, o);
  if (p.Connect() != 0) {
    std::fprintf(stderr, "voltlink-capture: device not connected: %s\n",
                 CaptureSession::Get().ConnectText().c_str());
    p.Disconnect();
    return kNoDevice;
  }
  p.SetTriggerMode(static_cast<uint32_t>(a.modeIndex));
  p.SetTriggerSource(0, static_cast<uint32_t>(a.edge));
  p.SetTriggerLevel(a.levelPercent);
  p.SetBufferSize(static_cast<uint32_t>(BufferSizeIndex(a.bufferSize)));
  CaptureSession::Get().Start(static_cast<size_t>(a.bufferSize), static_cast<size_t>(o.buffers),
                              o.verbose);
  bool complete = Acquire(p, o, a);
  p.Disconnect();
  int written = WriteResults(o, a);
  if (written != kOk) return written;
  if (!complete) {
    std::fprintf(stderr, "voltlink-capture: time limit of %.1f s reached before %d buffer(s)\n",
                 o.timeLimitSeconds, o.buffers);
    return kTimedOut;
  }
  return kOk;
}

}  // namespace
}  // namespace capture

int main(int argc, char** argv) { return capture::Main(argc, argv); }
