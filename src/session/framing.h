// Pairs the device's byte stream into 16-bit samples, most significant byte
// first. Reads end wherever the serial driver's timeouts fall, so a read can
// leave one byte unpaired; that byte is kept at the front of the buffer and
// completes the first sample of the next read, so the pairing never slips.
//
// A real line can lose a byte (a UART overrun) or gain one (noise, another
// program on the port); the pairing would then slip for good. Every sample
// is a 10-bit count, so a first byte above 0x03 cannot start one: the framer
// steps over that byte and pairs from the next, and such a pair never
// reaches the host.
#pragma once

#include <cstdint>

namespace voltlink {

class SampleFramer {
 public:
  static constexpr uint32_t kBufferBytes = 1024;
  static constexpr uint32_t kBlockSamples = kBufferBytes / 2;
  // The highest first byte of a 10-bit sample (1023 = 0x03 0xFF).
  static constexpr uint8_t kHighestFirstByte = 0x03;

  // Where the next read must put its bytes, and how many it may take.
  uint8_t* ReadTarget() { return bytes_ + (carry_ ? 1 : 0); }
  uint32_t ReadCapacity() const { return kBufferBytes - (carry_ ? 1 : 0); }

  // Frames the `got` bytes just read into ReadTarget(); returns the number
  // of samples now in Samples() (0 when fewer than two bytes are at hand).
  // Every sample is within 0..1023.
  uint32_t Frame(uint32_t got);

  int16_t* Samples() { return samples_; }
  bool HasCarry() const { return carry_; }
  // Bytes stepped over to realign since the last call; starts again at 0.
  uint32_t TakeSkipped();

 private:
  uint8_t bytes_[kBufferBytes] = {};
  int16_t samples_[kBlockSamples] = {};
  bool carry_ = false;
  uint32_t skipped_ = 0;
};

}  // namespace voltlink
