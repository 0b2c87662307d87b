// Command line of voltlink-emulator.
#ifndef VOLTLINK_EMULATOR_OPTIONS_H
#define VOLTLINK_EMULATOR_OPTIONS_H

#include <cstdint>
#include <string>

#include "waveform/waveform.h"

namespace emulator {

enum class Wave { Sine, Square, Dc, Noise, Triangle, Ramp, Sum };

struct Options {
  // Protocol
  int enter_after = 20;
  bool start_bitbang = false;
  char fifth_byte = '1';
  std::string reply;  // empty: "BBIO" + fifth_byte
  long reply_from = 1;
  bool silent = false;
  // Stream
  double rate = waveform::kDeviceSampleRate;
  bool unpaced = false;
  // Signal
  Wave wave = Wave::Sine;
  double amplitude = 300.0;
  double offset = 512.0;
  double freq = 50.0;
  double noise = 0.0;
  std::uint32_t ramp_mod = waveform::kDefaultRampModulus;
  // Faults and limits; a negative delay means "never".
  double hangup_after = -1.0;
  double silent_after = -1.0;
  double max_time = 600.0;
  // Plumbing
  std::string link;
  std::string log_path;
};

// What the device sends for 0x00 in bitbang mode.
std::string bbio_answer(const Options& o);

enum class ParseResult { Run, Help, Error };

ParseResult parse_options(int argc, char** argv, Options& out,
                          std::string& error);

const char* usage_text();

// The signal the options describe, as waveform components.
waveform::Generator generator_for(const Options& o);

}  // namespace emulator

#endif
