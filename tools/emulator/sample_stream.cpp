#include "sample_stream.h"

#include <algorithm>
#include <cmath>

#include "protocol/bitbang_wire.h"

namespace emulator {
namespace {

// Long enough that each swing spans many packets, short enough that a
// ten-second average sees the mean rate within a fraction of a percent.
constexpr double kSwingPeriodS = 0.9;
constexpr double kTwoPi = 6.283185307179586;

}  // namespace

void SampleStream::start(double now) {
  t0_ = now;
  next_ = 0;
}

std::uint64_t SampleStream::owed(double now) const {
  if (!paced_) return kUnpacedChunk;
  double t = now - t0_;
  // The integral of rate * (1 + uneven * cos): never falling, since
  // uneven < 1, so no sample is ever taken back.
  if (uneven_ > 0.0) t += uneven_ * kSwingPeriodS / kTwoPi * std::sin(kTwoPi * t / kSwingPeriodS);
  const double due = std::floor(t * rate_);
  if (due <= static_cast<double>(next_)) return 0;
  return static_cast<std::uint64_t>(due) - next_;
}

// The clock's origin moves on by the time the owed samples would take (at
// the mean rate: an uneven pace is off by a sample at most).
void SampleStream::hold(double now) {
  const std::uint64_t due = owed(now);
  if (paced_ && due > 0) t0_ += static_cast<double>(due) / rate_;
}

void SampleStream::produce(std::size_t n, std::string& out) {
  std::int16_t chunk[1024];
  while (n > 0) {
    const std::size_t want = std::min(n, sizeof chunk / sizeof chunk[0]);
    const std::size_t got = gen_.render(chunk, want, next_, rate_);
    if (got == 0) return;
    for (std::size_t i = 0; i < got; ++i) {
      const int v = std::clamp<int>(chunk[i], waveform::kAdcMin, waveform::kAdcMax);
      std::uint8_t bytes[bitbang::kBytesPerSample];
      bitbang::EncodeSample(static_cast<std::uint16_t>(v), bytes);
      out.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
    }
    next_ += got;
    n -= got;
  }
}

}  // namespace emulator
