#include "live/device_offer.h"

#include <cmath>
#include <cstdio>

#include "common/host_indices.h"
#include "sample_rates.h"
#include "signal_scale.h"

namespace capture::live {
namespace {

std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", v);
  return text;
}

}  // namespace

double DeviceOffer::Rate(int index) const {
  if (rates.empty()) return kSampleRate;
  return rates[index >= 0 && static_cast<size_t>(index) < rates.size() ? index : 0];
}

int DeviceOffer::IndexOfRate(double rate) const {
  for (size_t i = 0; i < rates.size(); ++i)
    if (std::fabs(rates[i] - rate) < 0.5) return static_cast<int>(i);
  return -1;
}

DeviceOffer ReadOffer(PluginLibrary& p) {
  DeviceOffer offer;
  const DeviceCapabilities* caps = nullptr;
  p.GetDeviceCapabilities(&caps);
  if (caps) {
    for (const OfferedRate& r : OfferedRates(caps)) offer.rates.push_back(r.samplesPerSecond);
    for (int32_t i = 0; i < caps->triggerModes.count; ++i)
      offer.modes.push_back(common::ModeName(i));
    for (int32_t i = 0; i < caps->bufferSizes.count; ++i)
      offer.bufferSizes.push_back(caps->bufferSizes.values[i]);
  }
  ScopeSettings settings{};
  settings.channelCount = 1;
  p.GetWavedeckSettings(&settings);
  if (settings.samplingPeriodIndex >= 0 &&
      static_cast<size_t>(settings.samplingPeriodIndex) < offer.rates.size())
    offer.rateIndex = settings.samplingPeriodIndex;
  return offer;
}

std::string OfferJson(const DeviceOffer& offer) {
  std::string j = "{\"rates\":[";
  for (size_t i = 0; i < offer.rates.size(); ++i) j += (i ? "," : "") + Number(offer.rates[i]);
  j += "],\"modes\":[";
  for (size_t i = 0; i < offer.modes.size(); ++i) j += (i ? ",\"" : "\"") + offer.modes[i] + "\"";
  j += "],\"buffer_sizes\":[";
  for (size_t i = 0; i < offer.bufferSizes.size(); ++i)
    j += (i ? "," : "") + std::to_string(offer.bufferSizes[i]);
  // The level as the plug-in compares it, in counts for every whole percent
  // the setter takes, and the ones a 0..full-scale signal can cross.
  j += "],\"level\":{\"min\":" + std::to_string(kLevelMinPercent) +
       ",\"max\":" + std::to_string(kLevelMaxPercent) +
       ",\"crossable_min\":" + std::to_string(kLevelCrossableMin) +
       ",\"crossable_max\":" + std::to_string(kLevelCrossableMax) + ",\"counts\":[";
  for (int p = kLevelMinPercent; p <= kLevelMaxPercent; ++p)
    j += (p > kLevelMinPercent ? "," : "") + std::to_string(LevelCounts(p));
  j += "]},\"full_scale_counts\":" + std::to_string(voltlink::kFullScaleCounts) + "}";
  return j;
}

}  // namespace capture::live
