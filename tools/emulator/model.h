// The Bus Pirate units the emulator can play, and what sets them apart on
// the wire. Everything here comes from the firmware sources and the chips'
// datasheets; none of it was measured on hardware.
#ifndef VOLTLINK_EMULATOR_MODEL_H
#define VOLTLINK_EMULATOR_MODEL_H

#include <cstddef>
#include <string>

namespace emulator {

enum class Model { V3, V4, Bp5Legacy, Bp5 };

struct ModelTraits {
  Model model;
  const char* name;
  double default_rate;       // samples/s when --rate is not given
  double uneven_depth;       // the pace swings by this fraction, 0: steady
  std::size_t packet_bytes;  // bytes leave in packets this big, 0: as made
  double idle_flush_s;       // a partial packet leaves after this idle time
  bool sample_after_stop;    // one more sample follows the byte that stops
  bool byte_overruns;        // a UART: an overrun loses bytes; else a USB stack that waits
  bool has_stream;           // 0x15 starts the voltage stream
  const char* reset_answer;  // what 0x0F is answered with at once
  // What a unit that reboots on 0x0F prints once it is up again (null: no
  // reboot). Until then it keeps nothing it receives (--reset-ms).
  const char* restart_banner;
  // The host link is the chip's UART: `b` re-initialises it (a v3). A v4's
  // USB link takes the command and keeps its pace.
  bool uart_link;
};

// The v3 firmware's reboot: about 30 ms in which every received byte is
// lost, then the banner, then the prompt counting zeros from 0.
constexpr int kDefaultResetMs = 30;

const ModelTraits& traits(Model m);

// A v3's stream at `baud`: one conversion overlaps the two bytes on the
// wire, so the UART paces it, down to the loop's own time at 2 Mbaud.
double v3_stream_rate(double baud);
bool parse_model(const char* name, Model& out);

// FT232R: 64-byte USB packets carrying 62 data bytes, and a latency timer
// that sends a partial packet after 16 ms without new data.
constexpr std::size_t kFtdiPacketData = 62;
constexpr double kFtdiLatencyS = 0.016;

}  // namespace emulator

#endif
