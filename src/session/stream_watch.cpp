#include "session/stream_watch.h"

#include <atomic>
#include <cstdio>

#include "host_records/log_words.h"
#include "platform/platform.h"
#include "session/session_log.h"

namespace voltlink::session {
namespace {

std::atomic<StreamClockFn> streamClock{nullptr};

// While the line may be quiet (nothing came, or a read ended on the
// 100 ms pause), reads ask for few bytes: under the link's timeouts (10 ms
// a byte plus 40 ms) a quiet read then ends after 0.5 s instead of 10.28 s,
// so silence is noticed in time. A read that fills ends the quiet.
constexpr uint32_t kQuietReadBytes = 46;

// A burst that reached the driver before the rate's anchor read would be
// counted as if it came after it. Bursty links (an FTDI adapter hands over
// ~4 KB at a time) end each burst with a short read, after which the
// driver holds nothing: such a read within this time after the first one
// makes a better anchor, and the window then ends on a short read too.
constexpr uint64_t kReanchorMs = 2000;
// Should short reads stop, the window ends anyway after this long.
constexpr uint64_t kLongestWindowMs = 20000;

// A v4's stream is paced by its converter and USB, whatever link speed
// the host chose.
constexpr char kOwnPaceAdvice[] =
    "This device streams at its own pace whatever the link speed (a Bus Pirate v4 does): "
    "choose the sampling period of 5720 samples/s, or use a Bus Pirate v3 for the faster ones";

}  // namespace

void OverrideStreamClock(StreamClockFn fn) { streamClock = fn; }

uint64_t StreamClockMs() {
  if (StreamClockFn fn = streamClock) return fn();
  return platform::MonotonicMs();
}

StreamWatch::StreamWatch(LogLine log, uint64_t startMs, uint32_t nominalRate)
    : log_(log), nominalRate_(nominalRate), lastSampleMs_(startMs), lastReadMs_(startMs) {}

uint32_t StreamWatch::ReadLength(uint32_t capacity) const {
  return lastReadQuiet_ && capacity > kQuietReadBytes ? kQuietReadBytes : capacity;
}

void StreamWatch::AfterRead(const ReadSeen& read, uint64_t nowMs) {
  WatchRealignment(read.skipped, nowMs);
  // A pause as long as a silence inside one read also starts a new stream.
  if (nowMs - lastReadMs_ >= kSilenceMs) measuring_ = measured_ = false;
  lastReadMs_ = nowMs;
  lastReadQuiet_ = read.samples == 0 || read.got < read.requested;
  WatchSilence(read.samples, nowMs);
  if (read.samples != 0) MeasureRate(read, nowMs);
}

void StreamWatch::WatchRealignment(uint32_t skipped, uint64_t nowMs) {
  skippedUnreported_ += skipped;
  if (skipped == 0) return;
  if (realignReported_ && nowMs - realignLineMs_ < kRealignLineEveryMs) return;
  session::LogLine(log_, "%s: skipped %u byte%s (a byte was lost or added on the line)",
                   words::kRealigned, skippedUnreported_, skippedUnreported_ == 1 ? "" : "s");
  realignReported_ = true;
  realignLineMs_ = nowMs;
  skippedUnreported_ = 0;
}

void StreamWatch::WatchSilence(uint32_t samples, uint64_t nowMs) {
  if (samples != 0) {
    if (!streaming_) streamStartMs_ = nowMs;
    streaming_ = true;
    lastSampleMs_ = nowMs;
    silenceReported_ = false;
    return;
  }
  if (silenceReported_ || nowMs - lastSampleMs_ < kSilenceMs) return;
  ReportSilence();
  silenceReported_ = true;
  // What comes after the silence is a new stream, perhaps from another device.
  streaming_ = false;
  measuring_ = false;
  measured_ = false;
}

// Only a Bus Pirate v3 or v4 gets this far (it answered "BBIO1" and took the
// stream start): the line says whether its stream ever came, and for how
// long it ran.
void StreamWatch::ReportSilence() {
  const unsigned silence = static_cast<unsigned>(kSilenceMs / 1000);
  if (!streaming_) {
    session::LogLine(
        log_,
        "%s for %u s: it entered bitbang mode as a Bus Pirate v3/v4 does, but its voltage "
        "stream never came (another program on the port, or the device stopped). Close "
        "other programs using the port, then Disconnect and Connect.",
        words::kNoSamples, silence);
  } else {
    session::LogLine(
        log_,
        "%s for %u s: the Bus Pirate v3/v4 streamed for %.1f s, then stopped (unplugged or "
        "reset, or another program on the port stopped it). Check the device, close other "
        "programs using the port, then Disconnect and Connect.",
        words::kNoSamples, silence, static_cast<double>(lastSampleMs_ - streamStartMs_) / 1000.0);
  }
}

void StreamWatch::MeasureRate(const ReadSeen& read, uint64_t nowMs) {
  if (measured_) return;
  const bool isShort = read.got < read.requested;
  const bool reanchor = measuring_ && !anchorShort_ && isShort && nowMs - anchorMs_ < kReanchorMs;
  if (!measuring_ || reanchor) {
    // The anchor's own samples came before it: they are not counted.
    measuring_ = true;
    anchorShort_ = isShort;
    anchorMs_ = nowMs;
    counted_ = 0;
    return;
  }
  counted_ += read.samples;
  const uint64_t elapsed = nowMs - anchorMs_;
  if (elapsed < kSampleRateWindowMs) return;
  if (anchorShort_ && !isShort && elapsed < kLongestWindowMs) return;
  measured_ = true;
  ReportRate(counted_, elapsed);
}

void StreamWatch::ReportRate(uint64_t samples, uint64_t elapsedMs) {
  const double rate = 1000.0 * static_cast<double>(samples) / static_cast<double>(elapsedMs);
  const double off = 100.0 * (rate - nominalRate_) / nominalRate_;
  const double offPercent = off < 0 ? -off : off;
  const bool fast = nominalRate_ != kNominalRate;
  if (offPercent <= (fast ? kFastTolerancePercent : kRateTolerancePercent)) return;
  session::LogLine(log_, "%s%u samples/s, not %u: the time axis is off by %.1f %%",
                   words::kRateMeasured, static_cast<unsigned>(rate + 0.5), nominalRate_,
                   offPercent);
  // Far below a fast link's rate: the link does not pace this device.
  if (fast && rate < nominalRate_ / 2) log_(kOwnPaceAdvice);
}

}  // namespace voltlink::session
