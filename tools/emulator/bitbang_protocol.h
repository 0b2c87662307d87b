// The device's side of the wire protocol, free of I/O: bytes in, answers
// and mode changes out.
#ifndef VOLTLINK_EMULATOR_BITBANG_PROTOCOL_H
#define VOLTLINK_EMULATOR_BITBANG_PROTOCOL_H

#include <cstdint>
#include <string>

#include "model.h"
#include "protocol/bitbang_wire.h"

namespace emulator {

// Bridge: UART mode's transparent bridge (the firmware's UART macro 1,
// "Reset to exit"), a loop that passes bytes both ways and ends only with
// the power.
enum class Mode { Terminal, Bitbang, Streaming, Bridge };

const char* mode_name(Mode m);

struct ProtocolConfig {
  Model model = Model::V3;
  int enter_after = bitbang::kZerosToEnterBitbang;  // zeros at the terminal prompt that leave it
  bool start_bitbang = false;
  bool start_streaming = false;
  std::string answer = bitbang::kBitbangAnswer;  // sent for 0x00 in bitbang mode
  long answer_from = 1;                          // answers before this one go unsent
  bool silent = false;
  bool uart_bridge = false;  // starts in, and never leaves, the bridge
};

struct Reaction {
  std::string reply;     // bytes to send, may be empty
  bool changed = false;  // the mode changed; `why` says what did it
  std::string why;
  // The device reboots now: it keeps nothing it receives until it is up
  // again and has printed its banner (the model's restart_banner).
  bool reboot = false;
  // The terminal's `b` command re-initialised the UART with this baud
  // register (-1: unchanged). Bytes in `reply` left at the old rate.
  int brg = -1;
  // A bitbang command that sets pins, power or pull-ups (0x40 and up):
  // what garbage from a host at the wrong rate must never be.
  bool pin_command = false;
};

class BitbangProtocol {
 public:
  explicit BitbangProtocol(const ProtocolConfig& cfg);

  Reaction on_byte(std::uint8_t b);
  Mode mode() const { return mode_; }

 private:
  Reaction terminal(std::uint8_t b);
  Reaction line_byte(std::uint8_t b);
  Reaction line_done();
  Reaction number_done();
  Reaction set_speed(int choice, int brg, std::string reply);
  Reaction await_space(std::uint8_t b);
  Reaction bitbang(std::uint8_t b);
  Reaction legacy(std::uint8_t b);
  Reaction streaming(std::uint8_t b);
  std::string answer_zero();
  Reaction switch_to(Mode m, std::string why, std::string reply = {});

  ProtocolConfig cfg_;
  const ModelTraits& traits_;
  Mode mode_;
  int zero_count_ = 0;  // zeros seen at the terminal prompt
  long answers_due_ = 0;
  int legacy_zeros_ = 0;  // the legacy mode's zeros since its last other command byte
  int spi_left_ = 0;      // data bytes still owed to a bulk SPI transfer
  // The terminal's line editor and the `b` command's prompts.
  enum class Prompt { Command, SpeedMenu, BrgValue, Space };
  Prompt prompt_ = Prompt::Command;
  std::string line_;
};

}  // namespace emulator

#endif
