#include "model.h"

#include <cstring>

#include "protocol/bus_pirate_wire.h"

namespace emulator {
namespace {

// The v3 reboots on 0x0F and prints its banner; the v4 prints the banner
// without rebooting; the 5/5XL/6 legacy mode sends no 0x01, only a text
// that imitates an old unit, and stays where it is.
const ModelTraits kModels[] = {
    {Model::V3, "v3", wire::kSamplesPerSecond, 0.0, 0, kFtdiLatencyS, true, true, true,
     "\x01" "Bus Pirate v3 emulator\r\nHiZ>"},
    {Model::V4, "v4", 6400.0, 0.25, 64, 0.004, false, false, true,
     "\x01" "Bus Pirate v4 emulator\r\nHiZ>"},
    {Model::Bp5Legacy, "bp5-legacy", wire::kSamplesPerSecond, 0.0, 0, 0.0, false, false, false,
     "Bus Pirate v2.5\r\nCommunity Firmware v7.1\r\nHiZ>"},
    // The binary interface has no bitbang commands at all: its own loop
    // (bp5_device.h) plays it.
    {Model::Bp5, "bp5", 0.0, 0.0, 0, 0.0, false, false, false, ""},
};

}  // namespace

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
