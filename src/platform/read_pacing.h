// How a serial read paces itself. Waking for every few bytes the driver
// hands over costs far more than the bytes are worth at these rates, so a
// read that sees the stream flowing sleeps until what it still misses can
// have come in at the line rate, then takes what is queued in one go. Only
// a short tail, or a quiet line, is waited for byte by byte (an event wait),
// so a burst is still taken the moment it is there.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace platform::os {

// A tail this short is not worth a sleep of its own: the next delivery
// from the driver usually completes it.
constexpr uint32_t kShortestPaceMs = 10;

// Drivers hand bytes over in chunks (a pty every few milliseconds, a USB
// adapter per packet or latency timer), so a sleep of exactly the line time
// mostly wakes a chunk short and needs a second look for the tail. Sleeping
// this much longer finds the whole block at the first look.
constexpr uint32_t kDeliverySlackMs = 6;

// Bits on the wire per character: start bit, data bits, parity bit, stop
// bits (one and a half rounded up: it is a bound, not a clock).
constexpr uint32_t BitsPerCharacter(uint8_t dataBits, Parity parity, StopBits stopBits) {
  return 1u + dataBits + (parity == Parity::None ? 0u : 1u) + (stopBits == StopBits::One ? 1u : 2u);
}

// The most bytes per second the line can carry; 0 when unknown.
constexpr uint32_t LineBytesPerSecond(uint32_t baud, uint8_t dataBits, Parity parity,
                                      StopBits stopBits) {
  return baud / BitsPerCharacter(dataBits, parity, stopBits);
}

// Milliseconds until `missing` bytes can have arrived, rounded up; 0 when
// the line rate is unknown (the read then waits byte by byte).
constexpr uint32_t LineMs(uint32_t missing, uint32_t bytesPerSecond) {
  if (bytesPerSecond == 0) return 0;
  return static_cast<uint32_t>((uint64_t{missing} * 1000u + bytesPerSecond - 1) / bytesPerSecond);
}

// How long a read that sees the stream flowing sleeps for `missing` bytes:
// their line time plus the delivery slack; 0 when the rate is unknown.
constexpr uint32_t PaceMs(uint32_t missing, uint32_t bytesPerSecond) {
  uint32_t line = LineMs(missing, bytesPerSecond);
  return line ? line + kDeliverySlackMs : 0;
}

// When the last of `bytes` that came in during a sleep begun at `sleptAtMs`
// most likely arrived: they cannot have come faster than the line carries
// them, so not before sleptAt + bytes / rate, and not after `nowMs`. The
// interval timeout counts from here, so a line that stopped mid-sleep ends
// the read about `readIntervalMs` after its last byte, not after the wake.
constexpr uint64_t LastByteEstimateMs(uint64_t sleptAtMs, uint64_t nowMs, uint32_t bytes,
                                      uint32_t bytesPerSecond) {
  if (bytesPerSecond == 0) return nowMs;
  uint64_t earliest = sleptAtMs + uint64_t{bytes} * 1000u / bytesPerSecond;
  return earliest < nowMs ? earliest : nowMs;
}

}  // namespace platform::os
