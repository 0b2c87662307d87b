#include "common/host_indices.h"

#include <iterator>

#include "host_interface/device_tables.h"

namespace common {
namespace {

// By host index.
const char* const kModeNames[] = {"auto", "normal", "single", "free-run"};
const char* const kEdgeNames[] = {"rising", "falling"};
static_assert(std::size(kModeNames) == std::size(voltlink::kTriggerModes) &&
              std::size(kEdgeNames) == std::size(voltlink::kTriggerTypes));
static_assert(kAutoMode == 0 && kNormalMode == 1 && kSingleMode == 2 && kFreeRunMode == 3 &&
                  kRisingEdge == 0 && kFallingEdge == 1,
              "kModeNames and kEdgeNames follow the lists");

constexpr int kModes = static_cast<int>(std::size(kModeNames));
constexpr int kEdges = static_cast<int>(std::size(kEdgeNames));

}  // namespace

int ModeIndex(const std::string& name) {
  for (int i = 0; i < kModes; ++i)
    if (name == kModeNames[i]) return i;
  if (name == "freerun" || name == "free") return kFreeRunMode;
  return -1;
}

int EdgeIndex(const std::string& name) {
  for (int i = 0; i < kEdges; ++i)
    if (name == kEdgeNames[i]) return i;
  return -1;
}

const char* ModeName(int index) { return index >= 0 && index < kModes ? kModeNames[index] : "?"; }
const char* EdgeName(int index) { return index >= 0 && index < kEdges ? kEdgeNames[index] : "?"; }

int BufferSizeIndex(int samples) {
  // The host's buffer-size index, from the plug-in's own table.
  for (int i = 0; i < int(std::size(voltlink::kBufferSizes)); ++i)
    if (voltlink::kBufferSizes[i] == samples) return i;
  return -1;
}

}  // namespace common
