#include "session/bpio_polling.h"

#include <string>
#include <vector>

#include "host_records/log_words.h"
#include "protocol/bpio_wire.h"
#include "protocol/bitbang_wire.h"
#include "session/bpio_frame_reader.h"
#include "session/problem_line.h"
#include "session/reading_resampler.h"
#include "session/session_log.h"

namespace voltlink::session {
namespace {

constexpr uint64_t kSilenceMs = words::kSilenceMs;
// The binary interface's reading rate (one per request, not a stream's
// sample rate) is measured over this stretch from the first reading.
constexpr uint64_t kReadingRateWindowMs = 3000;
// Linear interpolation between readings of a sine keeps within 5 % of its
// amplitude with ten readings per period (1 - cos(pi / 10) = 4.9 %).
constexpr uint32_t kReadingsPerFaithfulPeriod = 10;

std::string NoReplyText() {
  return "No reply to a voltage request within " + std::to_string(kReplyBoundMs) + " ms";
}

class BpioSession final : public DeviceSession {
 public:
  BpioSession(platform::SerialPort& port, LogSink log, int pin, const char* model)
      : port_(port),
        log_(log),
        pin_(pin),
        model_(model),
        request_(bpio::StatusRequestFrame({bpio::Query::kAdc})),
        reader_(port),
        lastReadingMs_(platform::MonotonicMs()) {}

  SampleRun ReadSamples() override {
    if (drain_) {
      reader_.Drain();
      drain_ = false;
    }
    const uint64_t sentUs = platform::MonotonicUs();
    uint32_t written = 0;
    if (!port_.Write(request_.data(), static_cast<uint32_t>(request_.size()), &written) ||
        written != request_.size()) {
      if (!port_.StillThere()) return {nullptr, 0, true};
      drain_ = true;
      return Trouble(kNotWritten, "A voltage request could not be written whole");
    }
    std::vector<uint8_t>& frame = frame_;
    int overlong = 0;
    const FrameReader::Result r =
        reader_.Next(expect_, sentUs / 1000 + kReplyBoundMs, &frame, &overlong);
    const uint64_t receivedUs = platform::MonotonicUs();
    if (overlong != 0)
      problems_[kOverlong].Report(
          log_, receivedUs / 1000,
          "The device sent a frame longer than its own limit; it was dropped");
    switch (r) {
      case FrameReader::Result::PortFailed: return {nullptr, 0, true};
      case FrameReader::Result::Cancelled: return {};
      case FrameReader::Result::TimedOut:
        // The reply may still come: it must not be taken for the next one's.
        drain_ = true;
        return Trouble(kNoReply, NoReplyText());
      case FrameReader::Result::Frame: break;
    }
    bpio::StatusReply reply;
    std::string problem;
    const bpio::ReplyKind kind =
        bpio::ReadStatusFrame(frame.data(), frame.size(), &reply, &problem);
    if (kind == bpio::ReplyKind::kDeviceError)
      return Trouble(kDeviceError, "The device answered a voltage request with the error \"" +
                                       reply.error + "\"");
    if (kind != bpio::ReplyKind::kStatus || !reply.has_adc)
      return Trouble(kUnreadable,
                     "A reply to a voltage request could not be read (" +
                         (problem.empty() ? std::string("it holds no voltages") : problem) + ")");
    // The good reply's length is what the next read asks for.
    expect_ = static_cast<uint32_t>(frame.size() + 1);
    // The converter sweep happens between the request's arrival and the
    // reply's departure: the middle of the round trip is the best guess.
    const uint64_t takenUs = sentUs + (receivedUs - sentUs) / 2;
    const uint32_t count =
        resampler_.Add(takenUs, static_cast<double>(reply.adc_mv[pin_]), samples_);
    OnReading(receivedUs / 1000);
    return {samples_, count, false};
  }

  // The binary interface has no state to leave: the next request (or the
  // terminal) finds the device as it was.
  void Leave() override {}

 private:
  // A request without a usable reading: said in the log, never a sample.
  // Every frame answers one request, so a broken one still ends its own;
  // the readings on either side are joined as any two are, unless they lie
  // too far apart (ReadingResampler::kLongestGapUs).
  SampleRun Trouble(int kind, const std::string& what) {
    const uint64_t nowMs = platform::MonotonicMs();
    problems_[kind].Report(log_, nowMs, what + "; no sample from it");
    expect_ = kAdcReplyFrameBytes;
    if (!silenceReported_ && nowMs - lastReadingMs_ >= kSilenceMs) {
      LogLine(log_,
              "%s for %u s: the %s stopped answering voltage requests (unplugged, or its binary "
              "mode was left in the terminal). Check it, then Disconnect and Connect.",
              words::kNoSamples, static_cast<unsigned>(kSilenceMs / 1000), model_);
      silenceReported_ = true;
    }
    return {};
  }

  void OnReading(uint64_t nowMs) {
    lastReadingMs_ = nowMs;
    silenceReported_ = false;
    if (rateLogged_) return;
    if (readings_++ == 0) {
      firstReadingMs_ = nowMs;
      return;
    }
    const uint64_t elapsed = nowMs - firstReadingMs_;
    if (elapsed < kReadingRateWindowMs) return;
    const unsigned rate =
        static_cast<unsigned>((readings_ - 1) * 1000.0 / static_cast<double>(elapsed) + 0.5);
    LogLine(log_,
            "%s: %u readings/s of IO%d, shown at %u samples/s: signals up to about %u Hz are "
            "shown faithfully",
            model_, rate, pin_, static_cast<unsigned>(bitbang::kSamplesPerSecond),
            rate / kReadingsPerFaithfulPeriod);
    rateLogged_ = true;
  }

  platform::SerialPort& port_;
  LogSink log_;
  const int pin_;
  const char* const model_;
  const std::vector<uint8_t> request_;
  FrameReader reader_;
  ReadingResampler resampler_;
  // Each kind of trouble has its own line, so a rare one is not hidden
  // behind a frequent one.
  enum { kNotWritten, kOverlong, kNoReply, kDeviceError, kUnreadable, kKinds };
  ProblemLine problems_[kKinds];
  std::vector<uint8_t> frame_;
  int16_t samples_[ReadingResampler::kMostSamplesPerReading];
  uint32_t expect_ = kAdcReplyFrameBytes;
  bool drain_ = false;
  uint64_t lastReadingMs_;
  bool silenceReported_ = false;
  uint64_t readings_ = 0;
  uint64_t firstReadingMs_ = 0;
  bool rateLogged_ = false;
};

}  // namespace

std::unique_ptr<DeviceSession> StartBpioPolling(platform::SerialPort& port, LogSink log, int pin,
                                                const char* model) {
  return std::make_unique<BpioSession>(port, log, pin, model);
}

}  // namespace voltlink::session
