#include "session/bpio_session.h"

#include <cstring>
#include <string>
#include <vector>

#include "host_records/log_words.h"
#include "protocol/bpio_wire.h"
#include "protocol/cobs.h"
#include "session/reading_resampler.h"
#include "session/session_log.h"

namespace voltlink::session {
namespace {

// One request in flight, its reply awaited as long as the firmware itself
// waits for the rest of a frame, and a margin for the USB round trip and a
// busy host: a reply that has not come by then is not coming.
constexpr uint64_t kReplyBoundMs = bpio::kRequestTimeoutMs + 200;
// A read ends 20 ms after its last byte (a frame shorter than asked for has
// ended: a reply arrives within one or two 1 ms USB frames), and after
// 100 ms in all, so the presence of the port is checked that often while
// the device is quiet.
constexpr platform::SerialTimeouts kTimeouts{20, 0, 100, 0, 600};
// The reply to a status request for the ADC alone: 124 bytes as the
// firmware lays it out, COBS adds one, the delimiter one more. Asking for
// exactly that much lets the read end the moment the reply is in.
constexpr uint32_t kAdcReplyFrameBytes = static_cast<uint32_t>(cobs::EncodedSize(124) + 1);
// Draining the port ends after this long even if bytes keep coming.
constexpr uint64_t kLongestDrainMs = 2000;

constexpr uint64_t kSilenceMs = words::kSilenceMs;
// The binary interface's reading rate (one per request, not a stream's
// sample rate) is measured over this stretch from the first reading.
constexpr uint64_t kReadingRateWindowMs = 3000;
// Linear interpolation between readings of a sine keeps within 5 % of its
// amplitude with ten readings per period (1 - cos(pi / 10) = 4.9 %).
constexpr uint32_t kReadingsPerFaithfulPeriod = 10;
constexpr uint64_t kProblemLineEveryMs = 1000;

// Frames off the port, one at a time. Bytes that came after a frame in the
// same read are kept for the next one.
class FrameReader {
 public:
  enum class Result { Frame, TimedOut, Cancelled, PortFailed };

  explicit FrameReader(platform::SerialPort& port) : port_(port), splitter_(bpio::kMaxFrameBytes) {}

  // The next frame (without its delimiter) into `frame`, asking the port
  // for `expect` bytes at a time; gives up at `deadlineMs`. A frame that
  // outgrows the firmware's limit is dropped whole and counted in `overlong`.
  Result Next(uint32_t expect, uint64_t deadlineMs, std::vector<uint8_t>* frame, int* overlong) {
    for (;;) {
      while (heldAt_ < heldEnd_) {
        const cobs::FrameSplitter::Event e = splitter_.Push(buffer_[heldAt_++]);
        if (e == cobs::FrameSplitter::Event::kOverlong) ++*overlong;
        if (e != cobs::FrameSplitter::Event::kFrame) continue;
        *frame = splitter_.frame();
        return Result::Frame;
      }
      if (platform::MonotonicMs() >= deadlineMs) {
        splitter_.Reset();
        return Result::TimedOut;
      }
      const uint32_t pending = static_cast<uint32_t>(splitter_.pending());
      uint32_t want = expect > pending ? expect - pending : 1;
      if (want > sizeof buffer_) want = sizeof buffer_;
      uint32_t got = 0;
      const platform::ReadResult r = port_.Read(buffer_, want, &got);
      heldAt_ = 0;
      heldEnd_ = got;
      if (r == platform::ReadResult::Failed) return Result::PortFailed;
      if (r == platform::ReadResult::Cancelled) return Result::Cancelled;
      // A pulled adapter (and, under Wine, a vanished device) answers every
      // read with nothing rather than an error.
      if (got == 0 && !port_.StillThere()) return Result::PortFailed;
    }
  }

  // Throws away everything waiting, until the line has been quiet for one
  // read's interval; returns how many bytes that was.
  uint32_t Drain() {
    uint32_t dropped = heldEnd_ - heldAt_ + static_cast<uint32_t>(splitter_.pending());
    heldAt_ = heldEnd_ = 0;
    splitter_.Reset();
    const uint64_t until = platform::MonotonicMs() + kLongestDrainMs;
    while (platform::MonotonicMs() < until) {
      uint32_t got = 0;
      if (port_.Read(buffer_, sizeof buffer_, &got) != platform::ReadResult::Ok || got == 0) break;
      dropped += got;
    }
    return dropped;
  }

 private:
  platform::SerialPort& port_;
  cobs::FrameSplitter splitter_;
  uint8_t buffer_[bpio::kMaxFrameBytes];
  uint32_t heldAt_ = 0;
  uint32_t heldEnd_ = 0;
};

// The same kind of trouble at most once a second in the log; what was
// left out is counted in the next line.
class ProblemLine {
 public:
  void Report(LogSink log, uint64_t nowMs, const std::string& what) {
    if (reported_ && nowMs - lastMs_ < kProblemLineEveryMs) {
      ++suppressed_;
      return;
    }
    if (suppressed_ != 0)
      LogLine(log, "%s (and %u more such since the last line)", what.c_str(), suppressed_);
    else LogLine(log, "%s", what.c_str());
    reported_ = true;
    lastMs_ = nowMs;
    suppressed_ = 0;
  }

 private:
  bool reported_ = false;
  uint64_t lastMs_ = 0;
  unsigned suppressed_ = 0;
};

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
            "%s: %u readings/s of IO%d, shown at 5720 samples/s: signals up to about %u Hz are "
            "shown faithfully",
            model_, rate, pin_, rate / kReadingsPerFaithfulPeriod);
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

// What one status request at Connect brought.
struct Probe {
  bool found = false;
  bpio::StatusReply reply;
  std::string why;  // when not found
};

Probe AskForStatus(platform::SerialPort& port, FrameReader& reader) {
  Probe probe;
  const std::vector<uint8_t> request =
      bpio::StatusRequestFrame({bpio::Query::kVersion, bpio::Query::kAdc});
  uint32_t written = 0;
  if (!port.Write(request.data(), static_cast<uint32_t>(request.size()), &written) ||
      written != request.size()) {
    probe.why = "the request could not be written";
    return probe;
  }
  std::vector<uint8_t> frame;
  int overlong = 0;
  switch (reader.Next(bpio::kMaxFrameBytes, platform::MonotonicMs() + kReplyBoundMs, &frame,
                      &overlong)) {
    case FrameReader::Result::Frame: break;
    case FrameReader::Result::TimedOut:
      probe.why = "no reply within " + std::to_string(kReplyBoundMs) + " ms";
      return probe;
    case FrameReader::Result::Cancelled: probe.why = "the read was cancelled"; return probe;
    case FrameReader::Result::PortFailed: probe.why = "the port failed"; return probe;
  }
  std::string problem;
  switch (bpio::ReadStatusFrame(frame.data(), frame.size(), &probe.reply, &problem)) {
    case bpio::ReplyKind::kStatus:
      probe.found = probe.reply.has_adc;
      if (!probe.found) probe.why = "the reply holds no voltages";
      return probe;
    case bpio::ReplyKind::kDeviceError:
      probe.why = "it answered with the error \"" + probe.reply.error + "\"";
      return probe;
    default: probe.why = "the reply could not be read (" + problem + ")"; return probe;
  }
}

}  // namespace

Connection ConnectBinaryInterface(platform::SerialPort& port, const char* portName,
                                  const SessionOptions& options, LogSink log) {
  Connection c;
  LogLine(log, "Trying the Bus Pirate 5/5XL/6 binary interface...");
  port.SetTimeouts(kTimeouts);
  // Its replies come whole from USB, not at the line's pace.
  port.PaceReads(false);
  FrameReader reader(port);
  // A stale reply from an earlier run, or an error frame for a handshake
  // zero, would otherwise be read as the answer to the request.
  if (const uint32_t dropped = reader.Drain())
    LogLine(log, "Dropped %u bytes that were waiting on the port", dropped);
  Probe probe = AskForStatus(port, reader);
  if (!probe.found) {
    // Once more on an emptied line: a late answer to a zero may have come
    // in between.
    reader.Drain();
    probe = AskForStatus(port, reader);
  }
  if (!probe.found) {
    c.logLine = "No Bus Pirate 5/5XL/6 binary interface at port " + std::string(portName) + ": " +
                probe.why;
    return c;
  }
  const bpio::Model model =
      probe.reply.has_version
          ? bpio::ModelFromVersion(probe.reply.hardware_major, probe.reply.hardware_minor)
          : bpio::Model::kUnknown;
  const char* name = bpio::ModelName(model);
  const int pin = options.ioPin >= 0 && options.ioPin < bpio::kPinCount ? options.ioPin : 0;
  c.hostText = std::string(name) + " (binary interface)";
  // Fitted to the host's log where it is logged (session_log.h).
  char line[kLogLineFormatBytes];
  snprintf(line, sizeof line,
           "Found a %s in its binary interface at port %s: reading IO%d (now %u mV), one "
           "request at a time",
           name, portName, pin, static_cast<unsigned>(probe.reply.adc_mv[pin]));
  c.logLine = line;
  c.session = std::make_unique<BpioSession>(port, log, pin, name);
  return c;
}

}  // namespace voltlink::session
