#include "session/bitbang_session.h"

#include <cstring>

#include "host_records/log_words.h"
#include "protocol/bpio_wire.h"
#include "protocol/bitbang_wire.h"
#include "session/framing.h"
#include "session/handshake_restart.h"
#include "session/session_log.h"
#include "session/stream_watch.h"

namespace voltlink::session {
namespace {

// How the binary interface of a Bus Pirate 5/5XL/6 answers a lone 0x00.
// Five of its bytes are exactly what one handshake read takes.
constexpr const uint8_t (&kBinaryZeroAnswer)[5] = bpio::kZeroAnswerStart;
static_assert(sizeof kBinaryZeroAnswer == bitbang::kBitbangAnswerBytes, "one handshake read");

// In legacy binary mode a Bus Pirate 5/5XL/6 takes 0x15 for a bulk SPI
// transfer of six bytes: it acknowledges with 0x01 and waits for them. A
// v3 or v4 starts streaming at once, so its first two bytes are one sample;
// but its first byte may come alone and late (a USB adapter's latency, a
// loaded host), and a first sample may begin with 0x01.
constexpr uint8_t kLegacyAck = 0x01;
constexpr uint32_t kLegacyTransferBytes = (bitbang::kStartStream & 0x0F) + 1;
// A stream's next byte comes within milliseconds; a device waiting for its
// transfer sends nothing. Reads of one sample's bytes (each ends after
// 60 ms at the link's timeouts) for about half a second tell them apart.
constexpr int kLegacyQuietReads = 8;
// What completes that transfer: zeros, the one byte that acts on no
// model's pins or power (to a v3 or v4 in bitbang mode a zero only asks for
// "BBIO1" again, and one that was streaming after all stops at the first).
// The legacy mode takes them as the transfer's data, not as commands, so
// the next zero it hears is answered again.
constexpr uint8_t kTransferFill = bitbang::kEnterBitbang;

// A read of nothing is normally just a quiet line. But a USB adapter that
// was pulled (and, under Wine, any port whose device went away) keeps
// answering every read with 0 bytes after the full timeout, so a quiet read
// must also ask whether the port is still there.
bool ReadFailed(platform::SerialPort& port, platform::ReadResult result, uint32_t got) {
  if (result == platform::ReadResult::Failed) return true;
  return result == platform::ReadResult::Ok && got == 0 && !port.StillThere();
}

// 1024 bytes a read at 115200, as always; a fast link's reads as long as
// the framer takes.
uint32_t ReadBlockBytes(const bitbang::LinkRate& link) {
  const uint32_t scaled =
      SampleFramer::kBufferBytes * (link.samplesPerSecond / bitbang::kSamplesPerSecond);
  const uint32_t even = scaled & ~1u;
  if (even < SampleFramer::kBufferBytes) return SampleFramer::kBufferBytes;
  return even < SampleFramer::kMostBytes ? even : SampleFramer::kMostBytes;
}

class BitbangSession final : public DeviceSession {
 public:
  // `first` holds the stream's first bytes, read while telling the device
  // apart from a look-alike.
  BitbangSession(platform::SerialPort& port, LogSink log, const bitbang::LinkRate& link,
                 const uint8_t* first, uint32_t count)
      : port_(port),
        log_(log),
        framer_(ReadBlockBytes(link)),
        watch_(log, StreamClockMs(), link.samplesPerSecond) {
    std::memcpy(framer_.ReadTarget(), first, count);
    early_ = count;
  }

  SampleRun ReadSamples() override {
    uint32_t got = 0;
    uint32_t wanted = early_;
    if (early_ != 0) {
      got = early_;
      early_ = 0;
    } else {
      wanted = watch_.ReadLength(framer_.ReadCapacity());
      platform::ReadResult result = port_.Read(framer_.ReadTarget(), wanted, &got);
      if (ReadFailed(port_, result, got)) return {nullptr, 0, true};
    }
    // A read cut short by Disconnect still delivers what it got.
    const uint32_t pairs = framer_.Frame(got);
    watch_.AfterRead({wanted, got, pairs, framer_.TakeSkipped()}, StreamClockMs());
    return {framer_.Samples(), pairs, false};
  }

  // The first exit byte stops the stream, the second resets the device to
  // its terminal; the write's outcome does not matter, the port closes next.
  void Leave() override {
    LogLine(log_, "%s", words::kExitCommand);
    uint32_t written = 0;
    // At a fast rate too: a v3 answers there and comes back at 115200. The
    // port keeps its rate until it closes (the next Connect opens it at
    // 115200), so nothing can reach the device at another rate.
    port_.Write(bitbang::kExitBitbang, sizeof bitbang::kExitBitbang, &written);
    LogLine(log_, "%s", words::kExitDone);
  }

 private:
  platform::SerialPort& port_;
  LogSink log_;
  // Live as long as the session: no allocation per read.
  SampleFramer framer_;
  StreamWatch watch_;
  uint32_t early_ = 0;
};

enum class Attempt { NoAnswer, BinaryAnswer, Entered };

// A reply with bytes that are no text: what a host at 115200 reads of a v3
// that talks at 1 or 2 Mbaud.
bool NotText(const char* reply, uint32_t got) {
  for (uint32_t i = 0; i < got; ++i) {
    const auto c = static_cast<unsigned char>(reply[i]);
    if ((c < 0x20 || c > 0x7e) && c != '\r' && c != '\n') return true;
  }
  return false;
}

// One attempt: 0x00 out, up to five bytes back. Entered when the reply was
// "BBIO" plus one byte and the stream start (0x15) went out whole; `heard`
// counts the bytes the device sent.
Attempt HandshakeAttempt(platform::SerialPort& port, LogSink log, HandshakeBudget& budget,
                         uint32_t* heard, bool* noise) {
  uint32_t written = 0;
  port.Write(&bitbang::kEnterBitbang, 1, &written);
  port.FlushOutput();

  char reply[bitbang::kBitbangAnswerBytes];
  uint32_t got = 0;
  if (port.Read(reply, bitbang::kBitbangAnswerBytes, &got) != platform::ReadResult::Ok) got = 0;
  int n = static_cast<int>(got);
  LogLine(log, "Received %d bytes, [%.*s]", n, n, reply);
  *heard = got;
  *noise = NotText(reply, got);
  if (got != bitbang::kBitbangAnswerBytes) return Attempt::NoAnswer;

  // Whatever else the device sent (a banner, stray answers, the rest of an
  // error frame) must not be taken for samples.
  port.Purge();
  if (std::memcmp(reply, kBinaryZeroAnswer, sizeof kBinaryZeroAnswer) == 0)
    return Attempt::BinaryAnswer;  // one frame per zero, nothing more to come
  if (!bitbang::IsBitbangAnswer(reply)) {
    // Text still coming (a banner, a stream's tail) would take the place of
    // the next answer.
    if (uint32_t more = budget.Drain(port)) {
      LogLine(log, "Skipped %u more bytes from the device", more);
      *heard += more;
    }
    return Attempt::NoAnswer;
  }
  written = 0;
  port.Write(&bitbang::kStartStream, 1, &written);
  return written == 1 ? Attempt::Entered : Attempt::NoAnswer;
}

// The bulk transfer the legacy mode is waiting for is completed, so the
// device is back at its command level, ready for the terminal or a host
// that speaks that mode; its answers are thrown away.
void LeaveLegacyTransfer(platform::SerialPort& port) {
  uint8_t fill[kLegacyTransferBytes];
  std::memset(fill, kTransferFill, sizeof fill);
  uint32_t written = 0;
  port.Write(fill, sizeof fill, &written);
  port.FlushOutput();
  uint8_t answers[kLegacyTransferBytes];
  uint32_t got = 0;
  port.Read(answers, sizeof answers, &got);
  port.Purge();
}

// After a lone first byte: the stream's next bytes into `more` (room for
// one sample), or 0 when the device stays quiet.
uint32_t AwaitMoreStream(platform::SerialPort& port, uint8_t* more) {
  for (int i = 0; i < kLegacyQuietReads; ++i) {
    uint32_t got = 0;
    if (port.Read(more, bitbang::kBytesPerSample, &got) != platform::ReadResult::Ok) return 0;
    if (got != 0) return got;
  }
  return 0;
}

// After 0x15: the stream's first sample, or the legacy mode's lone
// acknowledgement (then nothing more comes).
BitbangHandshake AfterStreamStart(platform::SerialPort& port, LogSink log,
                                  const bitbang::LinkRate& link) {
  BitbangHandshake result;
  uint8_t first[1 + bitbang::kBytesPerSample];
  uint32_t got = 0;
  if (port.Read(first, bitbang::kBytesPerSample, &got) != platform::ReadResult::Ok) got = 0;
  if (got == 1 && first[0] == kLegacyAck) got += AwaitMoreStream(port, first + 1);
  if (got == 1 && first[0] == kLegacyAck) {
    LeaveLegacyTransfer(port);
    result.outcome = BitbangHandshake::Outcome::LegacyMode;
    return result;
  }
  result.outcome = BitbangHandshake::Outcome::Entered;
  result.session = std::make_unique<BitbangSession>(port, log, link, first, got);
  return result;
}

}  // namespace

BitbangHandshake StartStream(platform::SerialPort& port, LogSink log, const bitbang::LinkRate& link) {
  uint32_t written = 0;
  port.Write(&bitbang::kStartStream, 1, &written);
  if (written != 1) return {};
  return AfterStreamStart(port, log, link);
}

BitbangHandshake EnterBitbang(platform::SerialPort& port, LogSink log) {
  BitbangHandshake result;
  LogLine(log, "Trying to enter bitbang mode...");
  for (HandshakeBudget budget; budget.AnotherAttempt();) {
    uint32_t heard = 0;
    bool noise = false;
    const Attempt a = HandshakeAttempt(port, log, budget, &heard, &noise);
    if (a == Attempt::BinaryAnswer) result.binaryInterfaceAnswers = true;
    if (a == Attempt::NoAnswer && noise) result.heardNoise = true;
    if (a != Attempt::Entered) {
      if (budget.AfterReply(heard))
        LogLine(log,
                "The device went quiet after sending text (it restarted?); counting the "
                "attempts afresh");
      continue;
    }

    BitbangHandshake started = AfterStreamStart(port, log, bitbang::kLinkRates[0]);
    started.binaryInterfaceAnswers = result.binaryInterfaceAnswers;
    started.heardNoise = result.heardNoise;
    return started;
  }
  return result;
}

}  // namespace voltlink::session
