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

namespace {

// The index of the last of s[0..n) that is not at `level`, or -1. Usually
// the last sample; a signal that stays on the level is looked through a
// chunk at a time, which the compiler turns into vector compares.
int32_t LastOffLevel(const int16_t* s, uint32_t n, int32_t level) {
  constexpr uint32_t kChunk = 32;
  if (n == 0) return -1;
  if (s[n - 1] != level) return static_cast<int32_t>(n - 1);
  uint32_t end = n - 1;
  if (level >= INT16_MIN && level <= INT16_MAX) {
    const int16_t l16 = static_cast<int16_t>(level);
    while (end >= kChunk) {
      unsigned char off = 0;
      for (uint32_t k = end - kChunk; k < end; ++k) off |= s[k] != l16;
      if (off) break;
      end -= kChunk;
    }
  }
  while (end-- > 0)
    if (s[end] != level) return static_cast<int32_t>(end);
  return -1;
}

}  // namespace

void StreamTail::AppendAny(const int16_t* s, uint32_t n, uint32_t unsent, int32_t level) {
  // The samples that leave the tail: the first `leaving` of the tail and
  // the block one after the other. The last of them off the level gives
  // the side before the new tail.
  const uint32_t total = known_ + n;
  const uint32_t keep = std::min(total, kLength);
  const uint32_t leaving = total - keep;
  const int16_t* tail = samples_ + (kLength - known_);
  LevelSide side = offLevel_ == level ? offSide_ : kSideUnknown;
  const uint32_t fromBlock = leaving > known_ ? leaving - known_ : 0;
  const int32_t inBlock = LastOffLevel(s, fromBlock, level);
  if (inBlock >= 0) {
    side = SideOf(s[inBlock], level);
  } else {
    const int32_t inTail = LastOffLevel(tail, leaving - fromBlock, level);
    if (inTail >= 0) side = SideOf(tail[inTail], level);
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
