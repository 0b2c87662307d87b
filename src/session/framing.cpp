#include "session/framing.h"

namespace voltlink::session {

uint32_t SampleFramer::Frame(uint32_t got) {
  const uint32_t total = got + (carry_ ? 1 : 0);
  uint32_t pairs = 0;
  uint32_t at = 0;
  while (at + 1 < total) {
    if (bytes_[at] > kHighestFirstByte) {
      ++skipped_;
      ++at;
      continue;
    }
    uint16_t word = static_cast<uint16_t>((bytes_[at] << 8) | bytes_[at + 1]);
    samples_[pairs++] = static_cast<int16_t>(word);
    at += 2;
  }
  carry_ = false;
  if (at == total) return pairs;
  // One byte is left: it may start the next read's first sample.
  if (bytes_[at] > kHighestFirstByte) {
    ++skipped_;
  } else {
    bytes_[0] = bytes_[at];
    carry_ = true;
  }
  return pairs;
}

uint32_t SampleFramer::TakeSkipped() {
  uint32_t skipped = skipped_;
  skipped_ = 0;
  return skipped;
}

}  // namespace voltlink::session
