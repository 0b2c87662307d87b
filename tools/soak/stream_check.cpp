#include "stream_check.h"

namespace soak {

RampChecker::RampChecker(uint32_t rampModulus, uint32_t bufferSize)
    : modulus_(rampModulus ? rampModulus : 1), bufferSize_(bufferSize) {}

// A trigger call ends the buffer before it; one that follows another with
// nothing in between announced a buffer that never got a sample.
void RampChecker::OnTrigger() {
  ++counts_.triggerCalls;
  if (inBuffer_ && inThisBuffer_ == 0) ++counts_.emptyAnnouncements;
  CloseBuffer();
  inBuffer_ = true;
  inThisBuffer_ = 0;
  counts_.awaitingData = 1;
}

void RampChecker::CloseBuffer() {
  if (!inBuffer_ || inThisBuffer_ == 0) return;
  ++counts_.buffers;
  if (inThisBuffer_ == bufferSize_) ++counts_.fullBuffers;
  else if (inThisBuffer_ < bufferSize_) ++counts_.shortBuffers;
}

void RampChecker::OnData(const int16_t* samples, uint32_t byteCount) {
  ++counts_.dataCalls;
  if (byteCount % 2) ++counts_.oddByteCounts;
  if (!inBuffer_) ++counts_.dataWithoutTrigger;
  if (inBuffer_ && inThisBuffer_ == 0 && byteCount >= 2) {
    ++counts_.started;
    counts_.awaitingData = 0;
  }
  uint32_t n = byteCount / 2;
  uint64_t before = inThisBuffer_;
  inThisBuffer_ += n;
  // Counted once, when the buffer first goes past its size.
  if (inBuffer_ && before <= bufferSize_ && inThisBuffer_ > bufferSize_) ++counts_.longBuffers;
  counts_.samples += n;
  for (uint32_t i = 0; i < n; ++i) Step(samples[i]);
}

// Steps of up to half the ramp forward count as loss, longer ones as a step
// back: a ramp cannot tell a gap of more than half its length from a reorder.
void RampChecker::Step(int32_t value) {
  if (havePrevious_) {
    uint32_t m = modulus_;
    uint32_t d = static_cast<uint32_t>(((value - previous_) % static_cast<int32_t>(m) + m)) % m;
    if (m == 1) {
      // A constant ramp shows nothing but the count.
    } else if (d == 0) {
      ++counts_.repeated;
    } else if (d > m / 2) {
      ++counts_.outOfOrder;
    } else if (d > 1) {
      counts_.lost += d - 1;
      ++counts_.gaps;
    }
  }
  havePrevious_ = true;
  previous_ = value;
}

bool RampChecker::Clean() const {
  const StreamCounts& c = counts_;
  return c.samples > 0 && c.lost == 0 && c.repeated == 0 && c.outOfOrder == 0 &&
         c.shortBuffers == 0 && c.longBuffers == 0 && c.dataWithoutTrigger == 0 &&
         c.emptyAnnouncements == 0 && c.oddByteCounts == 0 && c.fullBuffers == c.buffers;
}

}  // namespace soak
