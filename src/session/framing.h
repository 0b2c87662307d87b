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

namespace voltlink::session {

class SampleFramer {
 public:
  // A read's bytes at 115200: 89 ms of the stream.
  static constexpr uint32_t kBufferBytes = 1024;
  // What a fast link's read takes: 42 ms of the stream at 1 Mbaud, 23 ms
  // at 2 Mbaud. More per read rather than more reads: each wake costs the
  // same at any rate (under Wine a round trip through the wineserver), and
  // a read shorter than the pacing's shortest sleep (10 ms) would be waited
  // for byte by byte. Not more: a pty holds about 12 KB before the device
  // side must drop bytes, and a read's time is the host's latency.
  static constexpr uint32_t kMostBytes = 4 * kBufferBytes;

  // `blockBytes` (even, at most kMostBytes): the most one read takes.
  explicit SampleFramer(uint32_t blockBytes = kBufferBytes) : block_(blockBytes) {}
  // The highest first byte of a 10-bit sample (1023 = 0x03 0xFF).
  static constexpr uint8_t kHighestFirstByte = 0x03;

  // Where the next read must put its bytes, and how many it may take.
  uint8_t* ReadTarget() { return bytes_ + (carry_ ? 1 : 0); }
  uint32_t ReadCapacity() const { return block_ - (carry_ ? 1 : 0); }

  // Frames the `got` bytes just read into ReadTarget(); returns the number
  // of samples now in Samples() (0 when fewer than two bytes are at hand).
  // Every sample is within 0..1023.
  uint32_t Frame(uint32_t got);

  int16_t* Samples() { return samples_; }
  bool HasCarry() const { return carry_; }
  // Bytes stepped over to realign since the last call; starts again at 0.
  uint32_t TakeSkipped();

 private:
  uint32_t block_;
  uint8_t bytes_[kMostBytes] = {};
  int16_t samples_[kMostBytes / 2] = {};
  bool carry_ = false;
  uint32_t skipped_ = 0;
};

}  // namespace voltlink::session
