#include "bitbang_protocol.h"

#include <cstdio>
#include <utility>

#include "protocol/bitbang_wire.h"
#include "protocol/link_rates.h"

namespace emulator {
namespace {

constexpr std::uint8_t kEnter = bitbang::kEnterBitbang;
constexpr std::uint8_t kReset = bitbang::kResetToTerminal;
constexpr std::uint8_t kStream = bitbang::kStartStream;
constexpr std::uint8_t kBulkSpi = 0x10;  // 0x10..0x1F: 1..16 data bytes follow
constexpr std::uint8_t kAck = 0x01;
// 0b010xxxxx sets pin directions, 0b1xxxxxxx power, pull-ups and pins.
constexpr std::uint8_t kFirstPinCommand = 0x40;
constexpr char kSpiIdle = '\xff';  // MISO with nothing attached
constexpr int kLegacyZerosWrap = 15;

// The v6.1 terminal's `b` command (procMenu.c): the speed menu, its raw
// baud register prompt and what it prints before the UART changes.
const char kSpeedMenu[] =
    "Set serial port speed: (bps)\r\n 1. 300\r\n 2. 1200\r\n 3. 2400\r\n 4. 4800\r\n"
    " 5. 9600\r\n 6. 19200\r\n 7. 38400\r\n 8. 57600\r\n 9. 115200\r\n10. BRG raw value\r\n"
    "\r\n(9)>";
const char kBrgPrompt[] = "Enter raw value for BRG\r\n\r\n(34)>";
constexpr int kDefaultSpeed = 9;  // 115200, the menu's default
constexpr int kRawBrgChoice = 10;
// The menu's presets 1..9 as baud registers at Fcy 16 MHz.
constexpr int kPresetBrg[] = {13332, 3332, 1666, 832, 416, 207, 103, 68, bitbang::kBootBrg};
constexpr int kMaxBrg = 32767;
// On a v3 the text after "Adjust your terminal" is cut where the UART was
// re-initialised under it: this much of it left, then a half-sent byte.
const char kCutAnswer[] = "Space to conti";
constexpr char kHalfSentByte = '\xf0';
const char kSyntaxError[] = "Syntax error at char 1\r\n";

bool is_line_end(std::uint8_t b) { return b == '\r' || b == '\n'; }
bool is_printable(std::uint8_t b) { return b >= 0x20 && b < 0x7f; }

// getint(): a decimal number after optional spaces; -1 when there is none.
int take_number(const std::string& s, std::size_t& at) {
  while (at < s.size() && s[at] == ' ') ++at;
  if (at >= s.size() || s[at] < '0' || s[at] > '9') return -1;
  long v = 0;
  while (at < s.size() && s[at] >= '0' && s[at] <= '9' && v <= kMaxBrg)
    v = v * 10 + (s[at++] - '0');
  return static_cast<int>(v);
}

std::string hex(std::uint8_t b) {
  char s[3];
  std::snprintf(s, sizeof s, "%02x", b);
  return s;
}

}  // namespace

const char* mode_name(Mode m) {
  switch (m) {
    case Mode::Terminal: return "terminal";
    case Mode::Bitbang: return "bitbang";
    case Mode::Streaming: return "streaming";
    case Mode::Bridge: return "bridge";
  }
  return "?";
}

// The 5/5XL/6 legacy mode is a binary mode from the start: there is no
// terminal prompt to leave.
BitbangProtocol::BitbangProtocol(const ProtocolConfig& cfg)
    : cfg_(cfg),
      traits_(traits(cfg.model)),
      mode_(cfg.uart_bridge                                      ? Mode::Bridge
            : cfg.start_bitbang || cfg.model == Model::Bp5Legacy ? Mode::Bitbang
                                                                 : Mode::Terminal) {
  if (cfg.start_streaming && traits_.has_stream) mode_ = Mode::Streaming;
}

Reaction BitbangProtocol::on_byte(std::uint8_t b) {
  if (cfg_.silent) return {};
  switch (mode_) {
    case Mode::Terminal: return terminal(b);
    case Mode::Bitbang: return traits_.has_stream ? bitbang(b) : legacy(b);
    case Mode::Streaming: return streaming(b);
    case Mode::Bridge: return {};  // it goes out on the bus
  }
  return {};
}

Reaction BitbangProtocol::switch_to(Mode m, std::string why, std::string reply) {
  mode_ = m;
  Reaction r;
  r.reply = std::move(reply);
  r.changed = true;
  r.why = std::move(why);
  return r;
}

// The answer counter runs over the whole session, so --reply-from models a
// device that ignores the first few attempts however they are spread.
std::string BitbangProtocol::answer_zero() {
  return ++answers_due_ >= cfg_.answer_from ? cfg_.answer : std::string();
}

// The prompt counts zeros and no other byte resets the count, so stray
// bytes between the zeros do not start it over. The count starts again only when
// the firmware starts again (v3: the reboot on 0x0F; v4: it clears the
// count itself on leaving bitbang mode). Other bytes go to the line editor,
// which echoes what it takes.
Reaction BitbangProtocol::terminal(std::uint8_t b) {
  if (prompt_ == Prompt::Space) return await_space(b);
  if (b != kEnter) return line_byte(b);
  if (prompt_ != Prompt::Command) return {};
  if (++zero_count_ < cfg_.enter_after) return {};
  zero_count_ = 0;
  line_.clear();
  return switch_to(Mode::Bitbang, "after " + std::to_string(cfg_.enter_after) + " zeros",
                   answer_zero());
}

Reaction BitbangProtocol::line_byte(std::uint8_t b) {
  Reaction r;
  if (is_line_end(b)) return prompt_ == Prompt::Command ? line_done() : number_done();
  if (is_printable(b)) {
    line_ += static_cast<char>(b);
    r.reply = std::string(1, static_cast<char>(b));
  }
  return r;
}

// A command line: `b` and its one-line forms ("b 9", "b 10 3"); an empty
// line prints the prompt again.
Reaction BitbangProtocol::line_done() {
  const std::string line = line_;
  line_.clear();
  Reaction r;
  r.reply = "\r\n";
  if (line.empty()) {
    r.reply += bitbang::kHiZPrompt;
    return r;
  }
  if (line[0] != 'b') {
    r.reply += std::string(kSyntaxError) + bitbang::kHiZPrompt;
    return r;
  }
  std::size_t at = 1;
  const int choice = take_number(line, at);
  if (choice < 1 || choice > kRawBrgChoice) {
    prompt_ = Prompt::SpeedMenu;
    r.reply += kSpeedMenu;
    return r;
  }
  if (choice != kRawBrgChoice) return set_speed(choice, 0, r.reply);
  const int brg = take_number(line, at);
  if (brg < 1 || brg > kMaxBrg) {
    prompt_ = Prompt::BrgValue;
    r.reply += kBrgPrompt;
    return r;
  }
  return set_speed(choice, brg, r.reply);
}

// getnumber(): an empty line takes the prompt's default, a bad one asks again.
Reaction BitbangProtocol::number_done() {
  std::size_t at = 0;
  int v = take_number(line_, at);
  const bool empty = line_.empty();
  line_.clear();
  const std::string crlf = "\r\n";
  Reaction r;
  if (prompt_ == Prompt::SpeedMenu) {
    if (empty) v = kDefaultSpeed;
    if (v < 1 || v > kRawBrgChoice) {
      r.reply = crlf + "(9)>";
      return r;
    }
    if (v != kRawBrgChoice) return set_speed(v, 0, crlf);
    prompt_ = Prompt::BrgValue;
    r.reply = crlf + kBrgPrompt;
    return r;
  }
  if (empty) v = bitbang::kBootBrg;
  if (v < 1 || v > kMaxBrg) {
    r.reply = crlf + "(34)>";
    return r;
  }
  return set_speed(kRawBrgChoice, v, crlf);
}

// The new speed takes effect at once; then the firmware waits for a space
// at that speed, forever. v6.1 does not wait for its text to leave first,
// so a v3 cuts it short; a v4's UART routines are empty and its USB link
// sends the whole text at the pace it always had.
Reaction BitbangProtocol::set_speed(int choice, int brg, std::string reply) {
  prompt_ = Prompt::Space;
  Reaction r;
  r.reply = std::move(reply) + bitbang::kAdjustTerminal + "\r\n";
  if (!traits_.uart_link) {
    r.reply += bitbang::kSpaceToContinue;
    return r;
  }
  r.reply += kCutAnswer;
  r.reply += kHalfSentByte;
  r.brg = choice == kRawBrgChoice ? brg : kPresetBrg[choice - 1];
  return r;
}

Reaction BitbangProtocol::await_space(std::uint8_t b) {
  if (b != bitbang::kSpace) return {};
  prompt_ = Prompt::Command;
  Reaction r;
  r.reply = bitbang::kHiZPrompt;
  return r;
}

Reaction BitbangProtocol::bitbang(std::uint8_t b) {
  if (b == kEnter) {
    Reaction r;
    r.reply = answer_zero();
    return r;
  }
  if (b == kStream) return switch_to(Mode::Streaming, "started by 15");
  if (b >= kFirstPinCommand) {
    Reaction r;
    r.pin_command = true;
    r.why = hex(b);
    return r;
  }
  if (b == kReset) {
    Reaction r = switch_to(Mode::Terminal, "reset by 0f", traits_.reset_answer);
    r.reboot = traits_.restart_banner != nullptr;
    zero_count_ = 0;
    prompt_ = Prompt::Command;
    line_.clear();
    return r;
  }
  return {};
}

// As the firmware's legacy loop (legacy4third.c) does: a zero answers
// "BBIO1" only when it is the first since the last other command byte (its
// count of zeros, which any other command clears; past 15 zeros the count
// starts again at 1, still unanswered). 0x1n is a bulk SPI transfer: 0x01
// at once, then n+1 data bytes, which are not commands and leave the count
// alone, so a host that completes the voltage stream's 0x15 and starts
// again is answered again. 0x0F answers a text but leaves the mode as it is.
Reaction BitbangProtocol::legacy(std::uint8_t b) {
  Reaction r;
  if (spi_left_ > 0) {
    --spi_left_;
    r.reply = std::string(1, kSpiIdle);
    return r;
  }
  if (b != kEnter) legacy_zeros_ = 0;
  if (b == kEnter) {
    if (legacy_zeros_ == 0) r.reply = answer_zero();
    else if (legacy_zeros_ > kLegacyZerosWrap) legacy_zeros_ = 0;
    ++legacy_zeros_;
  } else if ((b & 0xF0) == kBulkSpi) {
    spi_left_ = (b & 0x0F) + 1;
    r.reply = std::string(1, static_cast<char>(kAck));
  } else if (b == kReset) {
    r.reply = traits_.reset_answer;
  }
  return r;
}

// Any byte ends the stream and is consumed doing so.
Reaction BitbangProtocol::streaming(std::uint8_t b) {
  return switch_to(Mode::Bitbang, "stream stopped by " + hex(b));
}

}  // namespace emulator
