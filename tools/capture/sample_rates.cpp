#include "sample_rates.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "signal_scale.h"

namespace capture {
namespace {

constexpr double kSameRate = 0.01;
double nominal = kSampleRate;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::vector<OfferedRate> OfferedRates(const DeviceCapabilities* caps) {
  std::vector<OfferedRate> rates;
  if (!caps || !caps->samplingPeriods.values) return rates;
  for (int i = 0; i < caps->samplingPeriods.count; ++i) {
    const float period = caps->samplingPeriods.values[i];
    if (period > 0) rates.push_back({i, std::round(1.0 / period)});
  }
  return rates;
}

std::vector<OfferedRate> OfferedRates(PluginLibrary& p) {
  const DeviceCapabilities* caps = nullptr;
  p.GetDeviceCapabilities(&caps);
  return OfferedRates(caps);
}

bool ParseSampleRate(const std::string& text, double& samplesPerSecond) {
  std::string t = Lower(text);
  if (t.size() > 2 && t.compare(t.size() - 2, 2, "hz") == 0) t.erase(t.size() - 2);
  double scale = 1;
  if (!t.empty() && (t.back() == 'k' || t.back() == 'm')) {
    scale = t.back() == 'k' ? 1e3 : 1e6;
    t.pop_back();
  }
  if (t.empty() || !(std::isdigit(static_cast<unsigned char>(t[0])) || t[0] == '.')) return false;
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  if (end != t.c_str() + t.size() || !(v > 0) || !std::isfinite(v)) return false;
  samplesPerSecond = v * scale;
  return true;
}

std::string RateName(double samplesPerSecond) {
  char text[32];
  const double k = samplesPerSecond / 1000;
  if (samplesPerSecond >= 10000 && std::fabs(k - std::round(k)) < 1e-9)
    std::snprintf(text, sizeof text, "%.0fk", k);
  else std::snprintf(text, sizeof text, "%.0f", samplesPerSecond);
  return text;
}

std::string DescribeOffered(const std::vector<OfferedRate>& rates) {
  std::string text;
  for (size_t i = 0; i < rates.size(); ++i)
    text += (i == 0                  ? ""
             : i + 1 == rates.size() ? " or "
                                     : ", ") +
            RateName(rates[i].samplesPerSecond);
  return text;
}

const OfferedRate* FindOffered(const std::vector<OfferedRate>& rates, double samplesPerSecond) {
  for (const OfferedRate& r : rates)
    if (std::fabs(samplesPerSecond - r.samplesPerSecond) <= kSameRate * r.samplesPerSecond)
      return &r;
  return nullptr;
}

std::string ChooseSampleRate(PluginLibrary& p, const Options& o) {
  if (o.sampleRate <= 0) return {};
  const std::vector<OfferedRate> rates = OfferedRates(p);
  const OfferedRate* chosen = FindOffered(rates, o.sampleRate);
  if (!chosen)
    return "--samplerate " + o.sampleRateText + " is not a rate the plug-in offers: use " +
           DescribeOffered(rates);
  if (p.SetSamplingPeriod(chosen->periodIndex) != 0)
    return "the plug-in refused the sampling period for --samplerate " + o.sampleRateText;
  SetNominalRate(chosen->samplesPerSecond);
  return {};
}

double NominalRate() { return nominal; }
void SetNominalRate(double samplesPerSecond) { nominal = samplesPerSecond; }

}  // namespace capture
