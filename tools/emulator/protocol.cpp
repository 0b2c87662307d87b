#include "protocol.h"

#include <cstdio>
#include <utility>

#include "protocol/bus_pirate_wire.h"

namespace emulator {
namespace {

constexpr std::uint8_t kEnter = wire::kEnterBitbang;
constexpr std::uint8_t kReset = wire::kResetToTerminal;
constexpr std::uint8_t kStream = wire::kStartStream;
constexpr std::uint8_t kBulkSpi = 0x10;  // 0x10..0x1F: 1..16 data bytes follow
constexpr std::uint8_t kAck = 0x01;
constexpr char kSpiIdle = '\xff';  // MISO with nothing attached
constexpr int kLegacyZerosWrap = 15;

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
Protocol::Protocol(const ProtocolConfig& cfg)
    : cfg_(cfg),
      traits_(traits(cfg.model)),
      mode_(cfg.uart_bridge                                      ? Mode::Bridge
            : cfg.start_bitbang || cfg.model == Model::Bp5Legacy ? Mode::Bitbang
                                                                 : Mode::Terminal) {}

Reaction Protocol::on_byte(std::uint8_t b) {
  if (cfg_.silent) return {};
  switch (mode_) {
    case Mode::Terminal: return terminal(b);
    case Mode::Bitbang: return traits_.has_stream ? bitbang(b) : legacy(b);
    case Mode::Streaming: return streaming(b);
    case Mode::Bridge: return {};  // it goes out on the bus
  }
  return {};
}

Reaction Protocol::switch_to(Mode m, std::string why, std::string reply) {
  mode_ = m;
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

// The prompt counts zeros and no other byte resets the count, so stray
// bytes between the zeros do not start it over. The count starts again only when
// the firmware starts again (v3: the reboot on 0x0F; v4: it clears the
// count itself on leaving bitbang mode).
Reaction Protocol::terminal(std::uint8_t b) {
  if (b != kEnter) return {};
  if (++zero_count_ < cfg_.enter_after) return {};
  zero_count_ = 0;
  return switch_to(Mode::Bitbang, "after " + std::to_string(cfg_.enter_after) + " zeros",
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
    Reaction r = switch_to(Mode::Terminal, "reset by 0f", traits_.reset_answer);
    r.reboot = traits_.restart_banner != nullptr;
    zero_count_ = 0;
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
Reaction Protocol::legacy(std::uint8_t b) {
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
Reaction Protocol::streaming(std::uint8_t b) {
  return switch_to(Mode::Bitbang, "stream stopped by " + hex(b));
}

}  // namespace emulator
