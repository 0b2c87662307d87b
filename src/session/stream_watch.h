// What the receive thread notices about the stream as a whole, beyond the
// single samples: bytes stepped over to realign the pairs, a device that
// sends no samples at all, and a device whose real rate is not the 5720
// samples/s the host's time axis assumes. Each notice is one log line,
// written no more often than the user can act on it.
#pragma once

#include <cstdint>

#include "host_records/log_words.h"
#include "protocol/bitbang_wire.h"

namespace voltlink::session {

// Milliseconds on a monotonic clock; tests replace it (null restores it).
using StreamClockFn = uint64_t (*)();
void OverrideStreamClock(StreamClockFn fn);
uint64_t StreamClockMs();

// One read as the receive thread saw it.
struct ReadSeen {
  uint32_t requested;  // bytes asked for
  uint32_t got;        // bytes that came
  uint32_t samples;    // samples framed from them
  uint32_t skipped;    // bytes stepped over to realign
};

class StreamWatch {
 public:
  using LogLine = void (*)(const char* line);
  static constexpr uint32_t kNominalRate = bitbang::kSamplesPerSecond;
  static constexpr uint64_t kSilenceMs = words::kSilenceMs;
  static constexpr uint64_t kRealignLineEveryMs = 1000;
  // A v3/v4 stream's sample rate is measured over this stretch of it.
  static constexpr uint64_t kSampleRateWindowMs = 10000;
  static constexpr uint32_t kRateTolerancePercent = 5;

  // `nominalRate`: the samples/s the host's time axis assumes. A fast link
  // is watched closer (kFastTolerancePercent): its rate is a choice.
  StreamWatch(LogLine log, uint64_t startMs, uint32_t nominalRate = kNominalRate);
  static constexpr uint32_t kFastTolerancePercent = 1;

  // How many bytes the next read may ask for, given room for `capacity`.
  uint32_t ReadLength(uint32_t capacity) const;
  void AfterRead(const ReadSeen& read, uint64_t nowMs);

 private:
  void WatchRealignment(uint32_t skipped, uint64_t nowMs);
  void WatchSilence(uint32_t samples, uint64_t nowMs);
  void ReportSilence();
  void MeasureRate(const ReadSeen& read, uint64_t nowMs);
  void ReportRate(uint64_t samples, uint64_t elapsedMs);

  LogLine log_;
  uint32_t nominalRate_;
  // Realignment: bytes stepped over since the last line about it.
  uint32_t skippedUnreported_ = 0;
  bool realignReported_ = false;
  uint64_t realignLineMs_ = 0;
  // Silence: when the last sample came; whether this silence was reported;
  // whether samples came since the last silence, and from when.
  uint64_t lastSampleMs_;
  bool streaming_ = false;
  uint64_t streamStartMs_ = 0;
  uint64_t lastReadMs_;
  bool lastReadQuiet_ = true;
  bool silenceReported_ = false;
  // Rate: samples counted since an anchor read, until the window is done.
  bool measuring_ = false;
  bool measured_ = false;
  bool anchorShort_ = false;
  uint64_t anchorMs_ = 0;
  uint64_t counted_ = 0;
};

}  // namespace voltlink::session
