// The stream's pace as this side sees it, from the times its samples are
// handed over. The plug-in hands one read of the port on in blocks, one
// hook call right after another, so all the blocks of a read carry the time
// of one arrival: counted from the first block of a read, the pace would
// take in the rest of that read as if it had come after, 1536 samples too
// many at 89 000/s (0.8 % over 2 s). The pace is therefore measured from
// the end of one whole read to the end of another.
#pragma once

#include <cstdint>

namespace capture {

// Samples over the seconds they took; summed over buffers it stays a pace
// (the plug-in hands over no sample between buffers, so those gaps do not
// count).
struct StreamPace {
  uint64_t samples = 0;
  double seconds = 0;
  double Rate() const { return seconds > 0 ? static_cast<double>(samples) / seconds : 0; }
};

// Deliveries gathered into the reads they came from: a block that comes
// sooner after the one before than half the time its samples take at the
// nominal rate came with it (the next read's samples still had to cross the
// line).
class DeliveryReads {
 public:
  struct Read {
    double at = 0;  // seconds, when its first block came
    uint64_t samples = 0;
  };
  // Takes one delivery of `samples` at `now`; true when it begins a new
  // read, with the read it ended in `ended` (false for the very first).
  bool Take(double now, uint64_t samples, double nominalRate, Read& ended);

 private:
  bool open_ = false;
  Read read_;
  double last_ = 0;  // the latest delivery's time
};

// The pace over whole reads: from the end of the first read that came at
// or after `fromSeconds` to the end of the latest read that has ended (the
// read still being handed over is not counted yet).
class PaceClock {
 public:
  PaceClock() = default;
  explicit PaceClock(double fromSeconds) : from_(fromSeconds) {}
  void Take(double now, uint64_t samples, double nominalRate);
  StreamPace Pace() const { return {counted_, endAt_ - startAt_}; }

 private:
  DeliveryReads reads_;
  double from_ = 0;
  bool started_ = false;
  double startAt_ = 0, endAt_ = 0;
  uint64_t counted_ = 0;
};

}  // namespace capture
