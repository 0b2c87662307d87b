#include "scope/framing.h"

namespace voltlink {

uint32_t SampleFramer::Frame(uint32_t got) {
  uint32_t total = got + (carry_ ? 1 : 0);
  uint32_t pairs = total / 2;
  for (uint32_t i = 0; i < pairs; ++i) {
    uint16_t word = static_cast<uint16_t>((bytes_[2 * i] << 8) | bytes_[2 * i + 1]);
    samples_[i] = static_cast<int16_t>(word);
  }
  carry_ = (total % 2) != 0;
  if (carry_) bytes_[0] = bytes_[total - 1];
  return pairs;
}

}  // namespace voltlink
