#include "session/reading_resampler.h"

#include <cmath>

#include "host_records/volts_scale.h"
#include "protocol/bitbang_wire.h"

namespace voltlink::session {
namespace {

constexpr double kMillivoltsPerCount = 1000.0 * kVoltsPerCount;

// Sample k lies k / 5720 s after sample 0; in whole microseconds, rounded.
uint64_t SampleTimeUs(uint64_t startUs, uint64_t k) {
  const double offset = static_cast<double>(k) * 1e6 / bitbang::kSamplesPerSecond;
  return startUs + static_cast<uint64_t>(std::llround(offset));
}

}  // namespace

int16_t CountsFromMillivolts(double mv) {
  const double counts = std::nearbyint(mv / kMillivoltsPerCount);
  if (!(counts > 0)) return 0;  // also a NaN
  if (counts > bitbang::kMaxCount) return static_cast<int16_t>(bitbang::kMaxCount);
  return static_cast<int16_t>(counts);
}

uint32_t ReadingResampler::Add(uint64_t timeUs, double mv, int16_t* out) {
  if (have_ && timeUs <= lastUs_) return 0;
  if (!have_ || timeUs - lastUs_ > kLongestGapUs) {
    have_ = true;
    startUs_ = lastUs_ = timeUs;
    lastMv_ = mv;
    next_ = 1;
    out[0] = CountsFromMillivolts(mv);
    return 1;
  }
  uint32_t written = 0;
  const double span = static_cast<double>(timeUs - lastUs_);
  for (uint64_t t = SampleTimeUs(startUs_, next_); t <= timeUs && written < kMostSamplesPerReading;
       t = SampleTimeUs(startUs_, ++next_)) {
    const double along = static_cast<double>(t - lastUs_) / span;
    out[written++] = CountsFromMillivolts(lastMv_ + (mv - lastMv_) * along);
  }
  lastUs_ = timeUs;
  lastMv_ = mv;
  return written;
}

}  // namespace voltlink::session
