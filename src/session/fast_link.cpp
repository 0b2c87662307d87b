#include "session/fast_link.h"

#include <cstdio>
#include <string>

#include "protocol/bitbang_wire.h"
#include "session/port_timeouts.h"
#include "session/session_log.h"

namespace voltlink::session {
namespace {

// A short answer crosses an FT232R's 16 ms latency timer; a reboot's banner
// comes about 43 ms after the exit command.
constexpr uint32_t kAnswerMs = 40;
constexpr uint32_t kBannerMs = 200;
// Only the tail of what is heard is kept: answers are short, a stream is not.
constexpr size_t kKeptBytes = 512;
constexpr uint8_t kLineEnd = '\n';
constexpr uint8_t kAck = 0x01;

// Uses the dialogue timeouts for as long as it lives, then the stream's.
class Dialogue {
 public:
  explicit Dialogue(platform::SerialPort& port) : port_(port) {
    port_.SetTimeouts(kDialogueTimeouts);
  }
  ~Dialogue() { port_.SetTimeouts(kBitbangTimeouts); }
  Dialogue(const Dialogue&) = delete;
  Dialogue& operator=(const Dialogue&) = delete;

 private:
  platform::SerialPort& port_;
};

using Done = bool (*)(const std::string& heard);

// Reads for up to `ms`, until `done` says the answer is there.
std::string Listen(platform::SerialPort& port, uint32_t ms, Done done) {
  std::string heard;
  const uint64_t end = platform::MonotonicMs() + ms;
  do {
    char chunk[256];
    uint32_t got = 0;
    if (port.Read(chunk, sizeof chunk, &got) == platform::ReadResult::Failed) break;
    heard.append(chunk, got);
    if (heard.size() > kKeptBytes) heard.erase(0, heard.size() - kKeptBytes);
    if (done(heard)) break;
  } while (platform::MonotonicMs() < end);
  return heard;
}

void Send(platform::SerialPort& port, const void* bytes, uint32_t length) {
  uint32_t written = 0;
  port.Write(bytes, length, &written);
  port.FlushOutput();
}

// A terminal prompt: the last line is short text ending in '>' ("HiZ>",
// "(9)>"), which a stream's bytes hardly ever make.
bool AtPrompt(const std::string& heard) {
  constexpr size_t kLongestPrompt = 16;
  const size_t start = heard.find_last_of("\r\n");
  const std::string last = start == std::string::npos ? heard : heard.substr(start + 1);
  if (last.empty() || last.size() > kLongestPrompt || last.back() != bitbang::kPromptEnd) return false;
  for (char c : last)
    if (c < 0x20 || c > 0x7e) return false;
  return true;
}

bool Adjusting(const std::string& heard) {
  return heard.find(bitbang::kAdjustTerminal) != std::string::npos;
}
bool PromptOrAdjusting(const std::string& heard) { return AtPrompt(heard) || Adjusting(heard); }

bool Bitbang(const std::string& heard) {
  const size_t at = heard.find(bitbang::kBitbangPrefix);
  return at != std::string::npos && heard.size() >= at + bitbang::kBitbangAnswerBytes;
}

// Zeros 1 ms apart, each followed by a look for "BBIO".
bool ZerosUntilBitbang(platform::SerialPort& port, int zeros) {
  std::string heard;
  for (int i = 0; i < zeros; ++i) {
    Send(port, &bitbang::kEnterBitbang, 1);
    platform::SleepMs(bitbang::kZeroGapMs);
    heard += Listen(port, 0, Bitbang);
    if (Bitbang(heard)) return true;
    if (heard.size() > kKeptBytes) heard.erase(0, heard.size() - kKeptBytes);
  }
  return Bitbang(heard + Listen(port, kAnswerMs, Bitbang));
}

// (a): a line end at 115200.
bool LineEndFindsPrompt(platform::SerialPort& port) {
  port.Purge();
  Send(port, &kLineEnd, 1);
  const std::string heard = Listen(port, kAnswerMs, PromptOrAdjusting);
  if (AtPrompt(heard)) return true;
  if (!Adjusting(heard)) return false;
  // The speed menu took the line end for its default, 115200.
  Send(port, &bitbang::kSpace, 1);
  return AtPrompt(Listen(port, kAnswerMs, AtPrompt));
}

// The exit command out of bitbang mode; true when the device answered it
// with 0x01 and is at its prompt (a v3 after its reboot, a v4 at once). A
// Bus Pirate 5/5XL/6 in legacy binary mode answers with text alone and
// stays in that mode.
enum class Exit { AtPrompt, NoAck, NoPrompt };
Exit ExitToPrompt(platform::SerialPort& port) {
  port.Purge();
  Send(port, &bitbang::kResetToTerminal, 1);
  const std::string heard = Listen(port, kBannerMs, AtPrompt);
  if (heard.find(static_cast<char>(kAck)) == std::string::npos) return Exit::NoAck;
  return AtPrompt(heard) ? Exit::AtPrompt : Exit::NoPrompt;
}

bool FoundAt(platform::SerialPort& port, const bitbang::LinkRate& link, bool space, LogSink log) {
  port.SetBaud(link.baud);
  port.Purge();
  if (space) Send(port, &bitbang::kSpace, 1);
  if (!ZerosUntilBitbang(port, bitbang::kRecoveryZeros)) return false;
  LogLine(log, "Found the device at %u baud, left there by an earlier connection; resetting it",
          link.baud);
  port.Purge();
  Send(port, &bitbang::kResetToTerminal, 1);
  Listen(port, kAnswerMs,
         [](const std::string& h) { return h.find(static_cast<char>(kAck)) != std::string::npos; });
  port.SetBaud(bitbang::kBaud);
  port.Purge();
  return AtPrompt(Listen(port, kBannerMs, AtPrompt));
}

}  // namespace

bool RecoverFromFastLink(platform::SerialPort& port, LogSink log) {
  Dialogue dialogue(port);
  constexpr size_t kFast = bitbang::kLinkRateCount;
  // Zeros first at each rate, slowest first: a zero heard at a lower rate
  // than it was sent stays a zero; a space, or a zero sent faster than the
  // device listens, can arrive as a pin command.
  for (size_t i = 1; i < kFast; ++i)
    if (FoundAt(port, bitbang::kLinkRates[i], false, log)) return true;
  for (size_t i = kFast - 1; i >= 1; --i)
    if (FoundAt(port, bitbang::kLinkRates[i], true, log)) return true;
  port.SetBaud(bitbang::kBaud);
  return false;
}

PromptFound FindPrompt(platform::SerialPort& port, LogSink log) {
  {
    Dialogue dialogue(port);
    if (LineEndFindsPrompt(port)) return PromptFound::AtPrompt;
    if (ZerosUntilBitbang(port, bitbang::kRecoveryZeros)) {
      const Exit exit = ExitToPrompt(port);
      if (exit == Exit::NoAck) return PromptFound::LegacyMode;
      if (exit == Exit::AtPrompt) return PromptFound::AtPrompt;
    }
  }
  return RecoverFromFastLink(port, log) ? PromptFound::AtPrompt : PromptFound::Nothing;
}

LinkSwitch SwitchLink(platform::SerialPort& port, const bitbang::LinkRate& link, LogSink log) {
  Dialogue dialogue(port);
  LinkSwitch result;
  char command[24];
  const int length = snprintf(command, sizeof command, bitbang::kBaudCommandFormat, link.brg);
  port.Purge();
  Send(port, command, static_cast<uint32_t>(length));
  std::string heard = Listen(port, kAnswerMs, Adjusting);
  if (!Adjusting(heard)) {
    LogLine(log, "The device did not take the baud command (no \"%s\")", bitbang::kAdjustTerminal);
    return result;
  }
  platform::SleepMs(bitbang::kSwitchSettleMs);
  heard += Listen(port, 0, Adjusting);
  result.wholeAnswer = heard.find(bitbang::kSpaceToContinue) != std::string::npos;
  port.SetBaud(link.baud);
  port.Purge();
  // The space is the one byte the waiting firmware takes; one more try
  // covers a space that met the re-initialisation.
  for (int attempt = 0; attempt < 2 && !result.switched; ++attempt) {
    Send(port, &bitbang::kSpace, 1);
    result.switched = AtPrompt(Listen(port, kAnswerMs, AtPrompt));
  }
  if (!result.switched) port.SetBaud(bitbang::kBaud);
  return result;
}

bool EnterBitbangFromPrompt(platform::SerialPort& port, LogSink log) {
  Dialogue dialogue(port);
  const bool entered = ZerosUntilBitbang(port, bitbang::kZerosToEnterBitbang);
  port.Purge();
  if (!entered)
    LogLine(log, "No \"%s\" after %d zeros at the prompt", bitbang::kBitbangAnswer,
            bitbang::kZerosToEnterBitbang);
  return entered;
}

}  // namespace voltlink::session
