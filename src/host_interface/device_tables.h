// What the device offers. These tables are the plug-in's one copy: the
// capabilities record points at them, the setters translate host indices
// through them and the settings validation checks stored values against them.
#pragma once

#include <cstdint>

#include "host_interface/plugin_api.h"

namespace voltlink {

// Indexed by the host's trigger-mode index: 0 auto, 1 normal, 2 single, 3 free-run.
inline constexpr uint8_t kTriggerModes[4] = {2, 1, 0, 3};
inline constexpr uint8_t kTriggerTypes[2] = {0, 1};  // rising, falling
inline constexpr uint8_t kCouplingTypes[1] = {1};
inline constexpr int32_t kBufferSizes[6] = {1024, 2048, 4096, 8192, 16384, 32768};

// Mode values as the acquisition uses them.
enum TriggerMode : uint8_t { kModeSingle = 0, kModeNormal = 1, kModeAuto = 2, kModeFreeRun = 3 };
enum TriggerType : uint8_t { kRising = 0, kFalling = 1 };

extern const DeviceCapabilities kDeviceCapabilities;

}  // namespace voltlink
