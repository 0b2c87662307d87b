// What the plug-in offers, as its capabilities record lists it: the page's
// choices of rate, mode and buffer size come from here (and so follow the
// plug-in), never from numbers of the page's own.
#pragma once

#include <string>
#include <vector>

#include "common/plugin_library.h"

namespace capture::live {

struct DeviceOffer {
  std::vector<double> rates;  // samples/s, one per sampling period, in the plug-in's order
  std::vector<std::string> modes;
  std::vector<int> bufferSizes;
  int rateIndex = 0;  // the plug-in's current sampling period
  double Rate(int index) const;
  // The index of `rate` (within half a sample per second), or -1.
  int IndexOfRate(double rate) const;
};

DeviceOffer ReadOffer(PluginLibrary& p);

// The offer and the level's meaning as one JSON object for the page.
std::string OfferJson(const DeviceOffer& offer);

}  // namespace capture::live
