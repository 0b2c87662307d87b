// Pairs the device's byte stream into 16-bit samples, most significant byte
// first. Reads end wherever the serial driver's timeouts fall, so a read can
// leave one byte unpaired; that byte is kept at the front of the buffer and
// completes the first sample of the next read, so the pairing never slips.
#pragma once

#include <cstdint>

namespace voltlink {

class SampleFramer {
 public:
  static constexpr uint32_t kBufferBytes = 1024;
  static constexpr uint32_t kBlockSamples = kBufferBytes / 2;

  // Where the next read must put its bytes, and how many it may take.
  uint8_t* ReadTarget() { return bytes_ + (carry_ ? 1 : 0); }
  uint32_t ReadCapacity() const { return kBufferBytes - (carry_ ? 1 : 0); }

  // Frames the `got` bytes just read into ReadTarget(); returns the number
  // of samples now in Samples() (0 when fewer than two bytes are at hand).
  uint32_t Frame(uint32_t got);

  int16_t* Samples() { return samples_; }
  bool HasCarry() const { return carry_; }

 private:
  uint8_t bytes_[kBufferBytes] = {};
  int16_t samples_[kBlockSamples] = {};
  bool carry_ = false;
};

}  // namespace voltlink
