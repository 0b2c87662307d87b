#include "sample_stream.h"

#include <algorithm>
#include <cmath>

namespace emulator {

void SampleStream::start(double now) {
  t0_ = now;
  next_ = 0;
}

std::uint64_t SampleStream::owed(double now) const {
  if (!paced_) return kUnpacedChunk;
  const double due = std::floor((now - t0_) * rate_);
  if (due <= static_cast<double>(next_)) return 0;
  return static_cast<std::uint64_t>(due) - next_;
}

void SampleStream::produce(std::size_t n, std::string& out) {
  std::int16_t chunk[1024];
  while (n > 0) {
    const std::size_t want = std::min(n, sizeof chunk / sizeof chunk[0]);
    const std::size_t got = gen_.render(chunk, want, next_, rate_);
    if (got == 0) return;
    for (std::size_t i = 0; i < got; ++i) {
      const int v = std::clamp<int>(chunk[i], waveform::kAdcMin, waveform::kAdcMax);
      out += static_cast<char>(v >> 8);
      out += static_cast<char>(v & 0xff);
    }
    next_ += got;
    n -= got;
  }
}

}  // namespace emulator
