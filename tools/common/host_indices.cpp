#include "common/host_indices.h"

namespace common {
namespace {

const char* const kModeNames[] = {"auto", "normal", "single", "free-run"};
const char* const kEdgeNames[] = {"rising", "falling"};
const int kBufferSizes[] = {1024, 2048, 4096, 8192, 16384, 32768};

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
  for (int i = 0; i < 6; ++i)
    if (kBufferSizes[i] == samples) return i;
  return -1;
}

}  // namespace common
