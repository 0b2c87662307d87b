#include "host_interface/device_tables.h"

#include <iterator>

#include "host_interface/host_hooks.h"
#include "host_records/volts_scale.h"
#include "protocol/bitbang_wire.h"
#include "protocol/link_rates.h"
#include "scope/scope_device.h"
#include "scope/serial_link.h"

namespace voltlink {
namespace {
// One count of the 10-bit converter in the host's voltage unit, and the time
// between two samples on each link (the first, 1/5720 s, is 0x39375147).
constexpr float kSensitivities[1] = {static_cast<float>(kVoltsPerCount)};
constexpr float Period(size_t link) {
  return static_cast<float>(1.0 / bitbang::kLinkRates[link].samplesPerSecond);
}
constexpr float kSamplingPeriods[] = {Period(0), Period(1), Period(2)};
static_assert(std::size(kSamplingPeriods) == bitbang::kLinkRateCount, "one period per link");
static_assert(std::size(kSamplingPeriodIndices) == bitbang::kLinkRateCount, "one index per link");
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
// The choice is the link the next Connect brings up; a scope that is
// connected says so, since its stream keeps the link it has.
int32_t SetSamplingPeriod(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= std::size(kSamplingPeriods)) return -1;
  linkRateIndex = static_cast<uint32_t>(index);
  if (BusPirateScope::Exists()) {
    BusPirateScope* scope = BusPirateScope::Instance();
    if (scope && scope->connected)
      scope->Log("Sampling period %d (%u samples/s) chosen: it takes effect at the next Connect",
                 index, bitbang::kLinkRates[index].samplesPerSecond);
  }
  return 0;
}
int32_t SetCouplingType(int32_t channel, int32_t) { return channel == 0 ? 0 : -1; }

}  // namespace voltlink::api
