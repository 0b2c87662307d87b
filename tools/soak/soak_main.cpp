// voltlink-soak: streams free-run buffers from the plug-in for a long time,
// the way a user leaves the host running, and reports whether every sample
// of the device's counter ramp arrived once and in order and whether the
// process's memory and open handles stayed where they were.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "common/host_indices.h"
#include "common/options.h"
#include "common/plugin_library.h"
#include "process_stats.h"
#include "protocol/bitbang_wire.h"
#include "soak_options.h"
#include "soak_session.h"

namespace soak {
namespace {

enum ExitCode { kOk = 0, kGoalFailed = 1, kBadOption = 2, kNoPlugin = 3, kNoDevice = 4 };
constexpr uint32_t kFreeRunIndex = 3;
// The rate the device streams at: the chosen sampling period's (5720/s
// unless the .cfg chose a faster link).
double deviceRate = bitbang::kSamplesPerSecond;

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

void SleepUntil(Clock::time_point start, double seconds) {
  std::this_thread::sleep_until(
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
}

struct Readings {
  ProcessStats idle, start, end, after;
  double startAt = 0, endAt = 0;           // seconds after Run(1)
  double connectMs = 0, disconnectMs = 0;  // Disconnect while streaming
};

void PrintStats(const char* when, const ProcessStats& s) {
  std::printf("%s_rss_kib=%llu\n%s_private_kib=%llu\n%s_%s=%llu\n", when,
              static_cast<unsigned long long>(s.residentKiB), when,
              static_cast<unsigned long long>(s.privateKiB), when, HandleKind(),
              static_cast<unsigned long long>(s.handles));
}

long long Growth(uint64_t from, uint64_t to) {
  return static_cast<long long>(to) - static_cast<long long>(from);
}

bool Flat(const Options& o, const Readings& r) {
  return r.start.ok && r.end.ok && r.end.handles <= r.start.handles &&
         Growth(r.start.privateKiB, r.end.privateKiB) <= o.memorySlackKiB &&
         Growth(r.start.residentKiB, r.end.residentKiB) <= o.memorySlackKiB;
}

void PrintCounts(const StreamCounts& c, double streamed) {
  std::printf("samples=%llu\nexpected_samples=%.0f\n", static_cast<unsigned long long>(c.samples),
              streamed * deviceRate);
  std::printf("lost=%llu\ngaps=%llu\nrepeated=%llu\nout_of_order=%llu\n",
              static_cast<unsigned long long>(c.lost), static_cast<unsigned long long>(c.gaps),
              static_cast<unsigned long long>(c.repeated),
              static_cast<unsigned long long>(c.outOfOrder));
  std::printf(
      "trigger_calls=%llu\nbuffers_started=%llu\nbuffers=%llu\nfull_buffers=%llu\nshort_buffers=%"
      "llu\n"
      "long_buffers=%llu\nempty_announcements=%llu\ndata_without_trigger=%llu\n"
      "odd_byte_counts=%llu\n",
      static_cast<unsigned long long>(c.triggerCalls), static_cast<unsigned long long>(c.started),
      static_cast<unsigned long long>(c.buffers), static_cast<unsigned long long>(c.fullBuffers),
      static_cast<unsigned long long>(c.shortBuffers),
      static_cast<unsigned long long>(c.longBuffers),
      static_cast<unsigned long long>(c.emptyAnnouncements),
      static_cast<unsigned long long>(c.dataWithoutTrigger),
      static_cast<unsigned long long>(c.oddByteCounts));
  // Per buffer that got data, the one still filling at the end included;
  // a buffer announced just before the stop has not had its chance.
  double started = c.started ? static_cast<double>(c.started) : 1.0;
  std::printf("trigger_calls_per_buffer=%.3f\n",
              static_cast<double>(c.triggerCalls - c.awaitingData) / started);
}

int Report(const Options& o, const Readings& r) {
  SoakSession& s = SoakSession::Get();
  StreamCounts c = s.Counts();
  std::printf("seconds=%.1f\nbuffer_size=%d\nstall_ms=%d\nstall_every_ms=%d\nstalls=%llu\n",
              o.seconds, o.bufferSize, o.stallMs, o.stallEveryMs,
              static_cast<unsigned long long>(s.Stalls()));
  PrintCounts(c, r.endAt);
  PrintStats("idle", r.idle);
  PrintStats("start", r.start);
  PrintStats("end", r.end);
  PrintStats("after", r.after);
  double span = r.endAt - r.startAt;
  std::printf("connect_ms=%.2f\ndisconnect_streaming_ms=%.2f\n", r.connectMs, r.disconnectMs);
  std::printf("cpu_ms_per_s=%.2f\n",
              span > 0 ? static_cast<double>(r.end.cpuMs - r.start.cpuMs) / span : 0.0);
  bool clean = s.Clean();
  bool flat = Flat(o, r);
  std::printf("stream=%s\nresources=%s\n", clean ? "clean" : "FAILED", flat ? "flat" : "GREW");
  return clean && flat ? kOk : kGoalFailed;
}

void ShowProgress(double t) {
  StreamCounts c = SoakSession::Get().Counts();
  ProcessStats p = ReadProcessStats();
  std::fprintf(
      stderr, "soak: %.0f s  samples %llu  lost %llu  buffers %llu  rss %llu KiB  %s %llu\n", t,
      static_cast<unsigned long long>(c.samples), static_cast<unsigned long long>(c.lost),
      static_cast<unsigned long long>(c.buffers), static_cast<unsigned long long>(p.residentKiB),
      HandleKind(), static_cast<unsigned long long>(p.handles));
}

// Waits until `seconds` after `start`, with progress lines on the way.
void Stream(const Options& o, Clock::time_point start, double seconds) {
  if (o.progressSeconds <= 0) return SleepUntil(start, seconds);
  for (double t = o.progressSeconds; t < seconds; t += o.progressSeconds) {
    SleepUntil(start, t);
    ShowProgress(t);
  }
  SleepUntil(start, seconds);
}

int Soak(capture::PluginLibrary& p, const Options& o) {
  SoakSession& s = SoakSession::Get();
  s.Start(static_cast<uint32_t>(o.rampModulus), static_cast<uint32_t>(o.bufferSize), o.stallMs,
          o.stallEveryMs);
  p.SetCallbacks(1, SoakSession::OnLog, SoakSession::OnConnect, SoakSession::OnData,
                 SoakSession::OnTrigger);
  ScopeSettings settings{};
  p.GetWavedeckSettings(&settings);  // reads the .cfg, and with it the COM port
  // As the host applies what it loaded: the .cfg's "SamplingPeriod" picks the link.
  if (p.SetSamplingPeriod(settings.samplingPeriodIndex) == 0) {
    const DeviceCapabilities* caps = nullptr;
    p.GetDeviceCapabilities(&caps);
    if (caps && settings.samplingPeriodIndex < caps->samplingPeriods.count)
      deviceRate = 1.0 / caps->samplingPeriods.values[settings.samplingPeriodIndex];
  }
  Readings r;
  r.idle = ReadProcessStats();
  Clock::time_point connecting = Clock::now();
  if (p.Connect() != 0) {
    std::fprintf(stderr, "voltlink-soak: device not connected: %s\n", s.ConnectText().c_str());
    p.Disconnect();
    return kNoDevice;
  }
  r.connectMs = 1000 * SecondsSince(connecting);
  p.SetTriggerMode(kFreeRunIndex);
  p.SetBufferSize(static_cast<uint32_t>(common::BufferSizeIndex(o.bufferSize)));
  Clock::time_point start = Clock::now();
  p.Run(1);
  Stream(o, start, o.settleSeconds);
  r.startAt = SecondsSince(start);
  r.start = ReadProcessStats();
  Stream(o, start, o.seconds);
  r.endAt = SecondsSince(start);
  r.end = ReadProcessStats();
  p.Run(0);
  Clock::time_point disconnecting = Clock::now();
  p.Disconnect();
  r.disconnectMs = 1000 * SecondsSince(disconnecting);
  r.after = ReadProcessStats();
  return Report(o, r);
}

int Main(int argc, char** argv) {
  Options o;
  std::string error;
  int answered =
      common::AnswerParse(ParseOptions(argc, argv, o, error), "voltlink-soak", Usage(), error);
  if (answered >= 0) return answered;
  capture::PluginLibrary p{};
  if (!capture::LoadPlugin(o.plugin.empty() ? capture::DefaultPluginPath() : o.plugin, p, error)) {
    std::fprintf(stderr, "voltlink-soak: %s\n", error.c_str());
    return kNoPlugin;
  }
  int rc = Soak(p, o);
  std::fflush(stdout);
  return rc;
}

}  // namespace
}  // namespace soak

int main(int argc, char** argv) { return soak::Main(argc, argv); }
