#include "model.h"

#include <cstring>

#include "protocol/bitbang_wire.h"

namespace emulator {
namespace {

// The v3 answers 0x0F with 0x01 and executes a RESET: the chip reboots and
// prints the banner of firmware v6.1 (137 bytes) when it is up again. The
// v4 prints a banner without rebooting; the 5/5XL/6 legacy mode sends no
// 0x01, only a text that imitates an old unit, and stays where it is.
const char kV3Banner[] =
    "\r\nBus Pirate v3.b\r\nFirmware v6.1 r1676  Bootloader v4.4\r\n"
    "DEVID:0x0447 REVID:0x3046 (24FJ64GA002 B8)\r\nhttp://dangerousprototypes.com\r\nHiZ>";

const ModelTraits kModels[] = {
    {Model::V3, "v3", bitbang::kSamplesPerSecond, 0.0, 0, kFtdiLatencyS, true, true, true, "\x01",
     kV3Banner, true},
    {Model::V4, "v4", 6400.0, 0.25, 64, 0.004, false, false, true,
     "\x01"
     "Bus Pirate v4 emulator\r\nHiZ>",
     nullptr, false},
    {Model::Bp5Legacy, "bp5-legacy", bitbang::kSamplesPerSecond, 0.0, 0, 0.0, false, false, false,
     "Bus Pirate v2.5\r\nCommunity Firmware v7.1\r\nHiZ>", nullptr, false},
    // The binary interface has no bitbang commands at all: its own loop
    // (bp5_device.h) plays it.
    {Model::Bp5, "bp5", 0.0, 0.0, 0, 0.0, false, false, false, "", nullptr, false},
};

// The 0x15 loop's gap between the transmitter going empty and the next pair
// loaded, and its whole time when the wire is faster than the loop (an
// 8.06 us conversion and the firmware's unoptimised code): fitted to the
// firmware measured on a model of its chip (5 708 samples/s at BRG 34,
// 49 082 at BRG 3, 89 349 at BRG 1).
constexpr double kLoopGapS = 0.3e-6;
constexpr double kLoopShortestS = 11.19e-6;
constexpr double kBitsPerSample = 20.0;

}  // namespace

double v3_stream_rate(double baud) {
  const double wire_s = kBitsPerSample / baud + kLoopGapS;
  return 1.0 / (wire_s > kLoopShortestS ? wire_s : kLoopShortestS);
}

const ModelTraits& traits(Model m) {
  for (const ModelTraits& t : kModels)
    if (t.model == m) return t;
  return kModels[0];
}

bool parse_model(const char* name, Model& out) {
  for (const ModelTraits& t : kModels) {
    if (std::strcmp(name, t.name) == 0) {
      out = t.model;
      return true;
    }
  }
  return false;
}

}  // namespace emulator
