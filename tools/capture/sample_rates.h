// The sample rates the device offers and the one this run uses. The offered
// rates are the plug-in's sampling periods, read from its capabilities
// through the exports: this is the one place the tool (the capture, --scan
// --probe, the live page) learns them. Rates are written as sigrok-cli
// writes them: 5720, 49k, 89k ("k" and "m" suffixes, an optional "hz").
#pragma once

#include <string>
#include <vector>

#include "common/plugin_library.h"
#include "host_interface/plugin_api.h"
#include "options.h"

namespace capture {

struct OfferedRate {
  int periodIndex;          // for SetSamplingPeriod
  double samplesPerSecond;  // nominal: the host's time axis
};

// One entry per sampling period, in the plug-in's order (0: 5720/s).
std::vector<OfferedRate> OfferedRates(const DeviceCapabilities* caps);
// The same, asked of the loaded plug-in.
std::vector<OfferedRate> OfferedRates(PluginLibrary& p);

// "49k" -> 49000; false when the text is no rate.
bool ParseSampleRate(const std::string& text, double& samplesPerSecond);
// "5720", "49k", "89k": how a rate is shown and can be typed back.
std::string RateName(double samplesPerSecond);
// "5720, 49k or 89k"
std::string DescribeOffered(const std::vector<OfferedRate>& rates);
// The offered rate within 1 % of `samplesPerSecond`; null when none is.
const OfferedRate* FindOffered(const std::vector<OfferedRate>& rates, double samplesPerSecond);

// Applies --samplerate: the plug-in's sampling period for it, and the
// nominal rate. Empty, or what was wrong and what to write instead.
std::string ChooseSampleRate(PluginLibrary& p, const Options& o);

// The nominal rate of this run's link, which every output's time axis
// counts in: 5720 until a --samplerate chose another.
double NominalRate();
void SetNominalRate(double samplesPerSecond);

}  // namespace capture
