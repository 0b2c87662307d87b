#include "protocol.h"

#include <cstdio>
#include <utility>

namespace emulator {
namespace {

constexpr std::uint8_t kEnter = 0x00;
constexpr std::uint8_t kReset = 0x0F;
constexpr std::uint8_t kStream = 0x15;

std::string hex(std::uint8_t b) {
  char s[3];
  std::snprintf(s, sizeof s, "%02x", b);
  return s;
}

}  // namespace

const char kBanner[] = "Bus Pirate v3 emulator\r\nHiZ>";

const char* mode_name(Mode m) {
  switch (m) {
    case Mode::Terminal: return "terminal";
    case Mode::Bitbang: return "bitbang";
    case Mode::Streaming: return "streaming";
  }
  return "?";
}

Protocol::Protocol(const ProtocolConfig& cfg)
    : cfg_(cfg), mode_(cfg.start_bitbang ? Mode::Bitbang : Mode::Terminal) {}

Reaction Protocol::on_byte(std::uint8_t b) {
  if (cfg_.silent) return {};
  switch (mode_) {
    case Mode::Terminal: return terminal(b);
    case Mode::Bitbang: return bitbang(b);
    case Mode::Streaming: return streaming(b);
  }
  return {};
}

Reaction Protocol::switch_to(Mode m, std::string why, std::string reply) {
  mode_ = m;
  zero_run_ = 0;
  Reaction r;
  r.reply = std::move(reply);
  r.changed = true;
  r.why = std::move(why);
  return r;
}

// The answer counter runs over the whole session, so --reply-from models a
// device that ignores the first few attempts however they are spread.
std::string Protocol::answer_zero() {
  return ++answers_due_ >= cfg_.answer_from ? cfg_.answer : std::string();
}

Reaction Protocol::terminal(std::uint8_t b) {
  if (b != kEnter) {
    zero_run_ = 0;
    return {};
  }
  if (++zero_run_ < cfg_.enter_after) return {};
  return switch_to(Mode::Bitbang,
                   "after " + std::to_string(cfg_.enter_after) + " zeros",
                   answer_zero());
}

Reaction Protocol::bitbang(std::uint8_t b) {
  if (b == kEnter) {
    Reaction r;
    r.reply = answer_zero();
    return r;
  }
  if (b == kStream) return switch_to(Mode::Streaming, "started by 15");
  if (b == kReset) {
    return switch_to(Mode::Terminal, "reset by 0f",
                     std::string("\x01") + kBanner);
  }
  return {};
}

// Any byte ends the stream and is consumed doing so.
Reaction Protocol::streaming(std::uint8_t b) {
  return switch_to(Mode::Bitbang, "stream stopped by " + hex(b));
}

}  // namespace emulator
