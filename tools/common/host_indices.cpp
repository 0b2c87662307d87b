#include "common/host_indices.h"

#include <iterator>

#include "host_interface/device_tables.h"

namespace common {
namespace {

const char* const kModeNames[] = {"auto", "normal", "single", "free-run"};
const char* const kEdgeNames[] = {"rising", "falling"};

}  // namespace

int ModeIndex(const std::string& name) {
  for (int i = 0; i < 4; ++i)
    if (name == kModeNames[i]) return i;
  if (name == "freerun" || name == "free") return 3;
  return -1;
}

int EdgeIndex(const std::string& name) {
  for (int i = 0; i < 2; ++i)
    if (name == kEdgeNames[i]) return i;
  return -1;
}

const char* ModeName(int index) { return index >= 0 && index < 4 ? kModeNames[index] : "?"; }
const char* EdgeName(int index) { return index >= 0 && index < 2 ? kEdgeNames[index] : "?"; }

int BufferSizeIndex(int samples) {
  // The host's buffer-size index, from the plug-in's own table.
  for (int i = 0; i < int(std::size(voltlink::kBufferSizes)); ++i)
    if (voltlink::kBufferSizes[i] == samples) return i;
  return -1;
}

}  // namespace common
