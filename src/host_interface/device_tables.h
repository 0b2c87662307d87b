// What the device offers. These tables are the plug-in's one copy: the
// capabilities record points at them, the setters translate host indices
// through them and the settings validation checks stored values against them.
#pragma once

#include <cstdint>

#include "host_interface/plugin_api.h"
#include "host_records/trigger_modes.h"

namespace voltlink {

// Indexed by the host's trigger-mode index; each entry is the scope's mode.
inline constexpr uint8_t kTriggerModes[4] = {ToByte(TriggerMode::Auto), ToByte(TriggerMode::Normal),
                                             ToByte(TriggerMode::Single),
                                             ToByte(TriggerMode::FreeRun)};
inline constexpr uint8_t kTriggerTypes[2] = {ToByte(TriggerEdge::Rising),
                                             ToByte(TriggerEdge::Falling)};
inline constexpr uint8_t kCouplingTypes[1] = {1};
inline constexpr int32_t kBufferSizes[6] = {1024, 2048, 4096, 8192, 16384, 32768};
// The host's sampling-period indices: one per link (bitbang::kLinkRates),
// index 0 the 5720 samples/s every device streams at without a choice.
inline constexpr int32_t kSamplingPeriodIndices[3] = {0, 1, 2};

// The scope's mode for the host's trigger-mode index (0..3, checked by the caller).
constexpr TriggerMode TriggerModeForHostIndex(uint32_t index) {
  return static_cast<TriggerMode>(kTriggerModes[index]);
}

// The scope's edge for the host's trigger-type index (0..1, checked by the caller).
constexpr TriggerEdge TriggerEdgeForHostIndex(uint32_t index) {
  return static_cast<TriggerEdge>(kTriggerTypes[index]);
}

// The host's index for a scope mode or edge: its place in the lists above.
constexpr int HostIndexOf(TriggerMode mode) {
  for (int i = 0; i < 4; ++i)
    if (kTriggerModes[i] == ToByte(mode)) return i;
  return -1;
}
constexpr int HostIndexOf(TriggerEdge edge) {
  for (int i = 0; i < 2; ++i)
    if (kTriggerTypes[i] == ToByte(edge)) return i;
  return -1;
}

extern const DeviceCapabilities kDeviceCapabilities;

}  // namespace voltlink
