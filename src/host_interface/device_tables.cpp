#include "host_interface/device_tables.h"

#include <iterator>

#include "host_interface/host_hooks.h"
#include "host_records/volts_scale.h"
#include "protocol/bus_pirate_wire.h"

namespace voltlink {
namespace {
// One count of the 10-bit converter in the host's voltage unit, and the time
// between two samples at the device's fixed rate.
constexpr float kSensitivities[1] = {static_cast<float>(kVoltsPerCount)};
constexpr float kSamplingPeriods[1] = {static_cast<float>(1.0 / wire::kSamplesPerSecond)};
}  // namespace

const DeviceCapabilities kDeviceCapabilities = {
    1,
    11,
    {std::size(kSensitivities), kSensitivities},
    {std::size(kSamplingPeriods), kSamplingPeriods},
    {std::size(kTriggerModes), kTriggerModes},
    {std::size(kTriggerTypes), kTriggerTypes},
    {std::size(kCouplingTypes), kCouplingTypes},
    {std::size(kBufferSizes), kBufferSizes},
};

}  // namespace voltlink

namespace voltlink::api {

void GetWavedeckInterfaceDescription(InterfaceDescription* out) {
  if (!out) return;
  out->word1 = 12;
  out->word2 = 0;
}

void GetDeviceCapabilities(const DeviceCapabilities** out) {
  ForwardLog("GetDeviceCapabilities");
  if (out) *out = &kDeviceCapabilities;
}

int32_t SetSensitivity(int32_t channel, int32_t) { return channel == 0 ? 0 : -1; }
int32_t SetSamplingPeriod(int32_t index) { return index == 0 ? 0 : -1; }
int32_t SetCouplingType(int32_t channel, int32_t) { return channel == 0 ? 0 : -1; }

}  // namespace voltlink::api
