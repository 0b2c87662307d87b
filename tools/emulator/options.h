// Command line of voltlink-emulator.
#ifndef VOLTLINK_EMULATOR_OPTIONS_H
#define VOLTLINK_EMULATOR_OPTIONS_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "model.h"
#include "protocol/bitbang_wire.h"

#include "waveform/waveform.h"

namespace emulator {

enum class Wave { Sine, Square, Dc, Noise, Triangle, Ramp, Sum };

struct Options {
  Model model = Model::V3;
  // Protocol
  int enter_after = bitbang::kZerosToEnterBitbang;
  bool start_bitbang = false;
  char fifth_byte = '1';
  std::string reply;  // empty: "BBIO" + fifth_byte
  long reply_from = 1;
  bool silent = false;
  int reset_ms = kDefaultResetMs;  // v3: the reboot after 0x0F
  int reply_delay_ms = 0;          // 0: answers at once
  // v3, v4 in UART mode's transparent bridge: what a device on the bus
  // prints, over and over (empty: no bridge).
  std::string uart_bridge;
  // v3: the baud register as an earlier host's `b` command left it, and a
  // stream such a host left running (-1 / false: a fresh boot).
  int brg = -1;
  bool start_streaming = false;
  // Stream
  double rate = 0.0;  // 0: the model's own rate
  bool unpaced = false;
  bool usb_packets = false;     // v3: the FT232R's 62-byte packets
  std::size_t burst_bytes = 0;  // v3: the Windows driver's bursts, 0: none
  // Signal
  Wave wave = Wave::Sine;
  double amplitude = 300.0;
  double offset = 512.0;
  double freq = 50.0;
  double duty = 0.5;  // the square's share of each period high
  double noise = 0.0;
  std::uint32_t ramp_mod = waveform::kDefaultRampModulus;
  // Faults and limits; a negative delay means "never".
  double hangup_after = -1.0;
  double silent_after = -1.0;
  double max_time = 600.0;
  // The first stream's first byte goes out alone, the rest this long after.
  int first_byte_late_ms = 0;
  std::vector<std::uint64_t> drop_bytes;  // stream byte positions, from 0
  std::vector<std::pair<std::uint64_t, std::uint8_t>> insert_bytes;
  // The Bus Pirate 5/5XL/6's binary interface
  int pin = 0;                          // the IO pin that carries the signal
  double service_ms = 1.08;             // an ADC request's answer after its last USB frame
  double usb_frame_ms = 1.0;            // 0: no USB frame pacing
  std::string hardware = "5";           // 5, 5xl or 6: what a Version query reports
  std::vector<std::uint64_t> error_at;  // ADC requests (from 1) answered with an error
  std::vector<std::uint64_t> cut_at;    // ADC requests (from 1) whose reply is cut short
  bool stale_reply = false;
  // Plumbing
  std::string link;
  std::string log_path;
};

// What the device sends for 0x00 in bitbang mode.
std::string bbio_answer(const Options& o);

// The sample rate in effect: --rate, or the model's own.
double stream_rate(const Options& o);
// How the stream's bytes leave: bytes per packet (0: as made) and the
// idle time after which a partial packet goes.
std::size_t packet_bytes(const Options& o);
double idle_flush(const Options& o);

enum class ParseResult { Run, Help, Version, Error };

ParseResult parse_options(int argc, char** argv, Options& out, std::string& error);

const char* usage_text();

// The signal the options describe, as waveform components.
waveform::Generator generator_for(const Options& o);

}  // namespace emulator

#endif
