#include "scope/stream_tail.h"

#include <algorithm>

namespace voltlink {

LevelSide StreamTail::SideBefore(uint32_t at, int32_t level) const {
  for (uint32_t k = at; k-- > kLength - known_;)
    if (samples_[k] != level) return SideOf(samples_[k], level);
  return offLevel_ == level ? offSide_ : kSideUnknown;
}

void StreamTail::Forget() {
  known_ = 0;
  startable_ = 0;
  offSide_ = kSideUnknown;
}

void StreamTail::Append(const int16_t* s, uint32_t n, uint32_t unsent, int32_t level) {
  // The samples that leave the tail: the first `leaving` of the tail and
  // the block one after the other. The last of them off the level gives
  // the side before the new tail; usually the first one looked at.
  const uint32_t total = known_ + n;
  const uint32_t keep = std::min(total, kLength);
  const uint32_t leaving = total - keep;
  const int16_t* tail = samples_ + (kLength - known_);
  LevelSide side = offLevel_ == level ? offSide_ : kSideUnknown;
  for (uint32_t k = leaving; k-- > 0;) {
    const int16_t v = k < known_ ? tail[k] : s[k - known_];
    if (v != level) {
      side = SideOf(v, level);
      break;
    }
  }
  offSide_ = side;
  offLevel_ = level;

  if (n >= kLength) {
    std::copy(s + n - kLength, s + n, samples_);
  } else {
    // Keep the newest of the old samples in front of the block's.
    std::copy(samples_ + n, samples_ + kLength, samples_);
    std::copy(s, s + n, samples_ + kLength - n);
  }
  known_ = keep;
  startable_ = std::min(keep, unsent >= n ? startable_ + n : unsent);
}

}  // namespace voltlink
