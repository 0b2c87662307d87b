// The sample stream's content and pace: which samples are owed when, and
// their bytes on the wire (big-endian, clamped to the converter's range).
#ifndef VOLTLINK_EMULATOR_SAMPLE_STREAM_H
#define VOLTLINK_EMULATOR_SAMPLE_STREAM_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "waveform/waveform.h"

namespace emulator {

class SampleStream {
 public:
  // Unpaced streams hand out this many samples whenever the port drains.
  static constexpr std::size_t kUnpacedChunk = 2048;

  // A nonzero `uneven` makes the pace swing by that fraction around
  // `rate`, as a device not paced by a UART does; the mean stays `rate`.
  SampleStream(const waveform::Generator& gen, double rate, bool paced, double uneven = 0.0)
      : gen_(gen), rate_(rate), paced_(paced), uneven_(uneven) {}

  // Restarts at sample 0 with the clock's origin at `now` (seconds).
  void start(double now);
  // Samples due but not yet produced or skipped. Counting from the start
  // time rather than the last tick keeps the rate from drifting.
  std::uint64_t owed(double now) const;
  // Appends the next n samples' bytes to out.
  void produce(std::size_t n, std::string& out);
  // A device held up by its reader measured nothing meanwhile: the samples
  // due by `now` are not owed, the stream goes on from here.
  void hold(double now);
  // Lets n samples go by unsent, as an overrun UART would.
  void skip(std::uint64_t n) { next_ += n; }
  // Takes back the last n samples produced, which never left the device.
  void unmake(std::uint64_t n) { next_ -= std::min(n, next_); }

  bool paced() const { return paced_; }
  // A stream started after this runs at `rate` (a v3 whose UART changed).
  void set_rate(double rate) { rate_ = rate; }
  double rate() const { return rate_; }

 private:
  waveform::Generator gen_;
  double rate_;
  bool paced_;
  double uneven_;
  double t0_ = 0.0;
  std::uint64_t next_ = 0;
};

}  // namespace emulator

#endif
