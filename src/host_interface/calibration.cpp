// The calibration exports: the host reads and sets channel 0's offset and
// gain. Reading loads the settings first if nothing has loaded them yet.
#include "host_interface/api.h"
#include "host_interface/host_hooks.h"
#include "host_interface/settings.h"

namespace voltlink::api {

int32_t GetCalibration(int32_t channel, int32_t sensitivityIndex, int32_t* offset, float* gain) {
  ForwardLog("GetCalibration");
  if (channel != 0) return -1;
  if (sensitivityIndex != 0) return -2;
  if (!calibrationLoaded) {
    // Only the plug-in-wide values matter here; the record is thrown away.
    ScopeSettings scratch{};
    api::GetWavedeckSettings(&scratch);
  }
  if (offset) *offset = calibrationOffset;
  if (gain) *gain = calibrationGain;
  return 0;
}

// Kept in memory only: the file gets it at the next save, and a first load
// still replaces it.
int32_t StoreCalibration(int32_t channel, int32_t sensitivityIndex, int32_t offset, float gain) {
  if (channel != 0 || sensitivityIndex != 0) return -1;
  calibrationOffset = offset;
  calibrationGain = gain;
  return 0;
}

}  // namespace voltlink::api
