// How a serial read paces itself, the one rule both ports follow. Waking
// for every few bytes the driver hands over costs far more than the bytes
// are worth at these rates (under Wine each look at the port is a round trip
// through the wineserver), so a read that sees the stream flowing sleeps
// until what it still misses can have come in at the line rate, then takes
// it in one go; bytes that are queued but too few are left where they are
// until then. A read that follows a full one counts on the stream still
// flowing and sleeps first, without a look. Only a short tail, or a quiet
// line, is waited for byte by byte (an event wait), so a burst is still
// taken the moment it is there.
//
// ReadPacer is the rule without the OS: the port's Read asks it what to do
// next, does that, and tells it what came of it, on the one monotonic clock.
#pragma once

#include <cstdint>
#include <limits>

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

// What a read does next.
struct PaceStep {
  enum Kind : uint8_t {
    Look,         // ask the driver how many bytes it holds, then Looked()
    Take,         // read `bytes` of those queued, then Took()
    Sleep,        // sleep `ms` unless cancelled, then Slept()
    WaitForByte,  // wait up to `ms` for the next byte, then WaitEnded()
    Done,         // the read is over: Got() bytes
  };
  Kind kind;
  uint32_t bytes;
  uint32_t ms;  // kForever: no limit
};
constexpr uint32_t kForever = std::numeric_limits<uint32_t>::max();

class ReadPacer {
 public:
  // The line's rate (0 when unknown: every wait is then byte by byte).
  void SetLineRate(uint32_t bytesPerSecond) {
    rate_ = bytesPerSecond;
    carry_ = false;
  }
  void SetTimeouts(const SerialTimeouts& t) { timeouts_ = t; }

  PaceStep Begin(uint32_t length, uint64_t nowMs) {
    length_ = length;
    got_ = 0;
    startMs_ = nowMs;
    uint64_t total =
        uint64_t{timeouts_.readTotalPerByteMs} * length + timeouts_.readTotalConstantMs;
    totalDeadline_ = total ? nowMs + total : kNever;
    intervalDeadline_ = kNever;
    bool carried = carry_ && rate_ != 0;
    carry_ = false;
    if (length == 0) return Step(PaceStep::Done);
    // Nothing to pace by (a device that answers requests): the read waits
    // for the first byte, which a byte already queued ends at once, so a
    // reply costs a wait, a look and a take.
    if (rate_ == 0) return Wait(PaceStep::WaitForByte, kForever, nowMs);
    // The bytes the last read left queued were there when it ended; what
    // came since then came at most at the line rate.
    lookMs_ = carried ? carryEndMs_ : nowMs;
    lookQueued_ = carried ? carryLeft_ : 0;
    sleptSinceLook_ = carried;
    if (!carried || carryLeft_ >= length || LineMs(length - carryLeft_, rate_) < kShortestPaceMs)
      return Step(PaceStep::Look);
    uint64_t ready = carryEndMs_ + PaceMs(length - carryLeft_, rate_);
    if (ready <= nowMs) return Step(PaceStep::Look);
    return Wait(PaceStep::Sleep, ready - nowMs, nowMs);
  }

  PaceStep Looked(uint32_t queued, uint64_t nowMs) {
    bool grew = queued > lookQueued_;
    if (grew) {
      uint64_t last =
          sleptSinceLook_ ? LastByteEstimateMs(lookMs_, nowMs, queued - lookQueued_, rate_) : nowMs;
      NoteLastByte(last < startMs_ ? startMs_ : last);
    } else if (queued > 0 && intervalDeadline_ == kNever) {
      NoteLastByte(startMs_);  // left by the last read: here when this one began
    }
    lookMs_ = nowMs;
    lookQueued_ = queued;
    sleptSinceLook_ = false;
    const uint32_t missing = length_ - got_;
    if (queued >= missing) return TakeThen(missing, PaceStep::Done);
    if (nowMs >= Deadline())
      return queued ? TakeThen(queued, PaceStep::Done) : Step(PaceStep::Done);
    // Still flowing: sleep until the rest can be there, leaving the queue be.
    if (grew && rate_ != 0 && LineMs(missing - queued, rate_) >= kShortestPaceMs) {
      sleptSinceLook_ = true;
      return Wait(PaceStep::Sleep, PaceMs(missing - queued, rate_), nowMs);
    }
    // Quiet since the last look, a short tail, or no line rate.
    if (queued) return TakeThen(queued, PaceStep::WaitForByte);
    return Wait(PaceStep::WaitForByte, kForever, nowMs);
  }

  PaceStep Took(uint32_t n, uint64_t nowMs) {
    got_ += n;
    lookQueued_ -= n < lookQueued_ ? n : lookQueued_;
    if (got_ >= length_) {
      carry_ = true;
      carryEndMs_ = nowMs;
      carryLeft_ = lookQueued_;
      return Step(PaceStep::Done);
    }
    if (n < asked_) return Step(PaceStep::Look);  // the driver had fewer than it said
    if (after_ == PaceStep::Done || nowMs >= Deadline()) return Step(PaceStep::Done);
    return Wait(PaceStep::WaitForByte, kForever, nowMs);
  }

  PaceStep Slept(uint64_t) {
    sleptSinceLook_ = true;
    return Step(PaceStep::Look);
  }

  // `took` is what the wait itself took (a one-byte read), `ready` whether
  // the line has something for the next look.
  PaceStep WaitEnded(bool ready, uint32_t took, uint64_t nowMs) {
    got_ += took;
    if (took) NoteLastByte(nowMs);
    if (got_ >= length_ || (!ready && !took)) return Step(PaceStep::Done);
    lookMs_ = nowMs;
    lookQueued_ = 0;
    sleptSinceLook_ = false;
    return Step(PaceStep::Look);
  }

  // A cancelled or failed read: the next one looks before it sleeps.
  void Abandon() { carry_ = false; }
  uint32_t Got() const { return got_; }
  uint32_t Missing() const { return length_ - got_; }

 private:
  static constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

  static PaceStep Step(PaceStep::Kind kind) { return {kind, 0, 0}; }
  PaceStep TakeThen(uint32_t n, PaceStep::Kind after) {
    asked_ = n;
    after_ = after;
    return {PaceStep::Take, n, 0};
  }
  // A wait of `ms` cut at the deadline; at the deadline the next look takes
  // what came and ends the read.
  PaceStep Wait(PaceStep::Kind kind, uint64_t ms, uint64_t nowMs) const {
    uint64_t deadline = Deadline();
    if (deadline != kNever) {
      uint64_t left = deadline > nowMs ? deadline - nowMs : 0;
      if (left < ms) ms = left;
    }
    return {kind, 0, ms >= kForever ? kForever : static_cast<uint32_t>(ms)};
  }
  void NoteLastByte(uint64_t ms) {
    if (timeouts_.readIntervalMs) intervalDeadline_ = ms + timeouts_.readIntervalMs;
  }
  uint64_t Deadline() const {
    return intervalDeadline_ < totalDeadline_ ? intervalDeadline_ : totalDeadline_;
  }

  uint32_t rate_ = 0;
  SerialTimeouts timeouts_{};
  // This read.
  uint32_t length_ = 0;
  uint32_t got_ = 0;
  uint64_t startMs_ = 0;
  uint64_t totalDeadline_ = kNever;
  uint64_t intervalDeadline_ = kNever;
  uint64_t lookMs_ = 0;          // the latest look at the queue
  uint32_t lookQueued_ = 0;      // what it held then, less what was taken since
  bool sleptSinceLook_ = false;  // bytes since then came unseen, at most at the line rate
  uint32_t asked_ = 0;
  PaceStep::Kind after_ = PaceStep::Done;
  // The last read, when it ended full: when, and what it left queued.
  bool carry_ = false;
  uint64_t carryEndMs_ = 0;
  uint32_t carryLeft_ = 0;
};

}  // namespace platform::os
