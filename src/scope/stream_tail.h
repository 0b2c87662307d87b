// The end of the stream before the block being searched: its last samples,
// so that an edge whose window spans two blocks is found, and the side of
// the level the signal was on before them, so that a rest on the level
// spanning blocks is known to come from below or above.
#pragma once

#include <cstdint>
#include <cstring>

#include "host_records/edge_rule.h"

namespace voltlink {

class StreamTail {
 public:
  static constexpr uint32_t kLength = kEdgeSamples;

  // The last Known() samples of the stream, oldest first, end at
  // Samples()[kLength - 1].
  const int16_t* Samples() const { return samples_; }
  uint32_t Known() const { return known_; }
  // How many of the last samples a buffer may begin with: none that was
  // handed to the host already or that came before a fresh start.
  uint32_t Startable() const { return startable_; }

  // The side of `level` of the last sample before Samples()[at] that is not
  // at the level (at = kLength: before the block that follows the tail).
  LevelSide SideBefore(uint32_t at, int32_t level) const;

  // A fresh start: nothing before the next block is known.
  void Forget();
  // The block `s`, `n` went by; its last `unsent` samples went to no
  // buffer. Sides are kept for `level`; for another one they are known
  // only as far back as the tail's samples reach.
  void Append(const int16_t* s, uint32_t n, uint32_t unsent, int32_t level) {
    // The usual block: longer than the tail, and the last sample to leave
    // it off the level, which settles the side before the new tail.
    if (n > kLength && s[n - kLength - 1] != level) {
      offSide_ = SideOf(s[n - kLength - 1], level);
      offLevel_ = level;
      std::memcpy(samples_, s + n - kLength, sizeof samples_);
      known_ = kLength;
      startable_ = unsent < kLength ? unsent : kLength;
      return;
    }
    AppendAny(s, n, unsent, level);
  }

 private:
  void AppendAny(const int16_t* s, uint32_t n, uint32_t unsent, int32_t level);

  int16_t samples_[kLength] = {};
  uint32_t known_ = 0;
  uint32_t startable_ = 0;
  // The side of offLevel_ of the last sample before the tail's first that is
  // not at offLevel_.
  int32_t offLevel_ = 0;
  LevelSide offSide_ = kSideUnknown;
};

}  // namespace voltlink
