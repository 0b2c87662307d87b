#include "scheduled_device.h"

#include "arrivals.h"
#include "protocol/bitbang_wire.h"
#include "waveform/waveform.h"

namespace soak {
namespace {

constexpr double kDeviceRate = bitbang::kSamplesPerSecond;
constexpr uint64_t kNsPerS = 1000000000ull;
constexpr uint64_t kNsPerMs = 1000000ull;

// The counter ramp 0..1023, which the host side checks sample by sample.
waveform::Generator Ramp() {
  waveform::Generator ramp;
  waveform::Component c;
  c.kind = waveform::Kind::Ramp;
  ramp.add(c);
  return ramp;
}

}  // namespace

// The schedule, not the stream, sets the pace.
ScheduledDevice::ScheduledDevice() : ramp_(Ramp(), kDeviceRate, /*paced=*/false) {}

// Nothing is ever dropped: a short write is finished at once.
void ScheduledDevice::WriteSamples(uint64_t count) {
  std::string bytes;
  ramp_.produce(static_cast<std::size_t>(count), bytes);
  device_.WriteAll(bytes.data(), bytes.size());
  if (times_)
    std::fprintf(times_, "%llu %llu %llu\n", static_cast<unsigned long long>(sent_),
                 static_cast<unsigned long long>(count),
                 static_cast<unsigned long long>(ClockNs()));
  sent_ += count;
}

// What is due now: paced samples first, then the bursts.
void ScheduledDevice::Play(uint64_t now) {
  if (!playing_) return;
  const uint64_t streamNs = static_cast<uint64_t>(schedule_.streamSeconds * kNsPerS);
  const uint64_t elapsed = now - streamStart_;
  if (elapsed < streamNs) {
    uint64_t due = static_cast<uint64_t>(static_cast<double>(elapsed) * kDeviceRate / kNsPerS);
    if (due > sent_) WriteSamples(due - sent_);
    return;
  }
  if (burstsSent_ >= schedule_.bursts) return;
  uint64_t nextBurst = streamNs + static_cast<uint64_t>(burstsSent_ + 1) *
                                      static_cast<uint64_t>(schedule_.burstGapMs) * kNsPerMs;
  if (elapsed < nextBurst) return;
  WriteSamples(static_cast<uint64_t>(schedule_.burstSamples));
  ++burstsSent_;
}

void ScheduledDevice::Serve(const Schedule& schedule, FILE* times, double maxSeconds,
                            const volatile std::sig_atomic_t& stop) {
  schedule_ = schedule;
  times_ = times;
  const uint64_t end = ClockNs() + static_cast<uint64_t>(maxSeconds * kNsPerS);
  while (!stop && ClockNs() < end) {
    // A 1 ms tick keeps the paced writes within a few samples of their time.
    const common::PtyDevice::Events events = device_.Poll(1);
    // One stream per run: the schedule's times count from its start.
    if (events.started && sent_ == 0) {
      playing_ = true;
      streamStart_ = ClockNs();
      ramp_.start(0);
    }
    if (events.stopped) playing_ = false;
    Play(ClockNs());
  }
}

}  // namespace soak
