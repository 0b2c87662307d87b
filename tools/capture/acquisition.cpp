#include "acquisition.h"
#include "sample_rates.h"

#include <chrono>
#include <cstdio>
#include <limits>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

#include "interrupt.h"

namespace capture {
namespace {

// Room for the handshake (up to 20 tries) and the first samples.
constexpr double kConnectSeconds = 15.0;
// Auto mode may wait three buffer lengths for an edge before each buffer.
constexpr double kTriggeredFactor = 4.0;
constexpr double kFreeRunFactor = 1.5;
constexpr uint32_t kPollMs = 100;

int IndexOf(const ValueListU8& list, uint8_t value) {
  for (int i = 0; i < list.count; ++i)
    if (list.values[i] == value) return i;
  return 0;
}

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

void ShowProgress(const CaptureInfo& info, size_t done, double seconds) {
  CaptureSession& s = CaptureSession::Get();
  if (info.Continuous()) {
    std::fprintf(stderr, "\r%zu buffers, %llu samples, Ctrl-C ends   ", done,
                 static_cast<unsigned long long>(s.SamplesReceived()));
    std::fflush(stderr);
    return;
  }
  uint64_t wanted = static_cast<uint64_t>(info.buffers) * static_cast<uint64_t>(info.bufferSize);
  uint64_t samples = done * static_cast<uint64_t>(info.bufferSize);
  uint64_t delivered = s.SamplesReceived();
  if (delivered > samples && delivered < wanted) samples = delivered;
  char eta[32] = "--";
  if (done > 0)
    std::snprintf(eta, sizeof eta, "%.0f s",
                  seconds / static_cast<double>(done) *
                      static_cast<double>(info.buffers - static_cast<int>(done)));
  else if (info.FreeRun())
    std::snprintf(eta, sizeof eta, "%.0f s", static_cast<double>(wanted - samples) / NominalRate());
  std::fprintf(stderr, "\r%zu/%d buffers, %llu/%llu samples, ETA %s   ", done, info.buffers,
               static_cast<unsigned long long>(samples), static_cast<unsigned long long>(wanted),
               eta);
  std::fflush(stderr);
}

// Writes the buffers completed since the last call; with --samples the
// last one is cut at the number asked for.
bool WriteNew(Outcome& out, const CaptureInfo& info, CsvWriter& csv) {
  for (Buffer& b : CaptureSession::Get().CompletedFrom(out.buffers.size())) {
    if (info.samples > 0) {
      auto before = static_cast<long long>(out.buffers.size()) * info.bufferSize;
      if (before >= info.samples) break;
      if (before + static_cast<long long>(b.samples.size()) > info.samples) {
        b.cutFrom = b.samples.size();
        b.samples.resize(static_cast<size_t>(info.samples - before));
      }
    }
    if (!csv.WriteBuffer(out.buffers.size(), b, info, out.writeError)) return false;
    out.buffers.push_back(std::move(b));
  }
  return true;
}

// A capture that ended early keeps the samples of the buffer it was
// filling too, marked as incomplete in the CSV and the plot.
void KeepIncomplete(Outcome& out, const CaptureInfo& info, CsvWriter& csv) {
  if (out.ending == Ending::kComplete || out.ending == Ending::kWriteFailed) return;
  if (info.samples > 0 &&
      static_cast<long long>(out.buffers.size()) * info.bufferSize >= info.samples)
    return;
  Buffer b = CaptureSession::Get().Filling();
  if (b.samples.empty()) return;
  if (info.samples > 0) {
    auto room = info.samples - static_cast<long long>(out.buffers.size()) * info.bufferSize;
    if (static_cast<long long>(b.samples.size()) > room)
      b.samples.resize(static_cast<size_t>(room));
  }
  b.incomplete = true;
  if (!csv.WriteBuffer(out.buffers.size(), b, info, out.writeError)) {
    out.ending = Ending::kWriteFailed;
    return;
  }
  out.buffers.push_back(std::move(b));
  out.incomplete = true;
}

Ending Check(bool complete, double elapsed, double limit) {
  if (complete) return Ending::kComplete;
  if (Interrupted()) return Ending::kInterrupted;
  switch (CaptureSession::Get().State()) {
    case DeviceState::kDisconnected: return Ending::kDisconnected;
    case DeviceState::kSilent: return Ending::kSilent;
    case DeviceState::kStreaming: break;
  }
  return elapsed >= limit ? Ending::kTimedOut : Ending::kComplete;
}

}  // namespace

CaptureInfo Prepare(PluginLibrary& p, const Options& o) {
  p.SetCallbacks(1, CaptureSession::OnLog, CaptureSession::OnConnect, CaptureSession::OnData,
                 CaptureSession::OnTrigger);
  InterfaceDescription description{};
  p.GetWavedeckInterfaceDescription(&description);
  const DeviceCapabilities* caps = nullptr;
  p.GetDeviceCapabilities(&caps);
  ScopeSettings settings{};
  settings.channelCount = 1;
  p.GetWavedeckSettings(&settings);
  CaptureInfo info;
  p.GetCalibration(0, 0, &info.calibration.offset, &info.calibration.gain);
  info.modeIndex =
      o.mode >= 0 ? o.mode : (caps ? IndexOf(caps->triggerModes, settings.triggerMode) : 0);
  info.edge = o.edge >= 0 ? o.edge : settings.triggerType;
  info.levelPercent = o.levelSet ? o.levelPercent : settings.triggerLevel;
  info.bufferSize = o.bufferSize ? o.bufferSize : settings.bufferSize;
  if (BufferSizeIndex(info.bufferSize) < 0) info.bufferSize = 1024;
  info.buffers = BuffersWanted(o, info.bufferSize);
  info.samples = o.samples;
  info.rate = NominalRate();
  return info;
}

void Apply(PluginLibrary& p, const CaptureInfo& info) {
  p.SetTriggerMode(static_cast<uint32_t>(info.modeIndex));
  p.SetTriggerSource(0, static_cast<uint32_t>(info.edge));
  p.SetTriggerLevel(info.levelPercent);
  p.SetBufferSize(static_cast<uint32_t>(BufferSizeIndex(info.bufferSize)));
}

double DefaultTimeLimit(const CaptureInfo& info) {
  if (info.Continuous()) return std::numeric_limits<double>::infinity();
  double signal = static_cast<double>(info.buffers) * info.bufferSize / NominalRate();
  return kConnectSeconds + signal * (info.FreeRun() ? kFreeRunFactor : kTriggeredFactor);
}

Outcome Acquire(PluginLibrary& p, const Options& o, const CaptureInfo& info, CsvWriter& csv,
                double limitSeconds) {
  CaptureSession& s = CaptureSession::Get();
  const bool single = info.modeIndex == common::kSingleMode;
  const bool live = isatty(fileno(stderr));
  const auto start = Clock::now();
  Outcome out;
  size_t rearmedAt = 0;
  s.Start(static_cast<size_t>(info.bufferSize), static_cast<size_t>(info.buffers), o.verbose);
  p.Run(1);
  if (o.manualTrigger) p.ManualTrigger();
  for (;;) {
    bool complete = s.WaitComplete(kPollMs);
    if (!WriteNew(out, info, csv)) {
      out.ending = Ending::kWriteFailed;
      break;
    }
    out.seconds = Since(start);
    if (live) ShowProgress(info, out.buffers.size(), out.seconds);
    out.ending =
        Check(out.buffers.size() >= static_cast<size_t>(info.buffers), out.seconds, limitSeconds);
    if (complete || out.ending != Ending::kComplete) break;
    // Single mode stops after each buffer; re-arm it as a host's "run" button would.
    if (single && s.CompleteBuffers() > rearmedAt) {
      rearmedAt = s.CompleteBuffers();
      p.Run(1);
    }
  }
  if (live) std::fprintf(stderr, "\n");
  out.silentSeconds = s.SecondsSinceData();
  out.samplesSeen = s.SamplesReceived();
  p.Run(0);
  KeepIncomplete(out, info, csv);
  return out;
}

std::vector<int16_t> SampleSignal(PluginLibrary& p, const CaptureInfo& info) {
  CaptureSession& s = CaptureSession::Get();
  s.Start(static_cast<size_t>(info.bufferSize), 1, false);
  p.ManualTrigger();
  uint32_t ms = static_cast<uint32_t>(info.bufferSize / NominalRate() * 1000) + 1000;
  if (!s.WaitComplete(ms)) return {};
  std::vector<Buffer> got = s.CompletedFrom(0);
  return got.empty() ? std::vector<int16_t>() : got[0].samples;
}

}  // namespace capture
