#include "stream_pace.h"

namespace capture {

bool DeliveryReads::Take(double now, uint64_t samples, double nominalRate, Read& ended) {
  const double takes = nominalRate > 0 ? static_cast<double>(samples) / nominalRate : 0;
  const bool sameRead = open_ && now - last_ < takes / 2;
  last_ = now;
  if (sameRead) {
    read_.samples += samples;
    return false;
  }
  const bool endedOne = open_;
  ended = read_;
  open_ = true;
  read_ = {now, samples};
  return endedOne;
}

void PaceClock::Take(double now, uint64_t samples, double nominalRate) {
  DeliveryReads::Read ended;
  if (!reads_.Take(now, samples, nominalRate, ended)) return;
  if (!started_) {
    if (ended.at < from_) return;
    started_ = true;
    startAt_ = endAt_ = ended.at;
    return;
  }
  counted_ += ended.samples;
  endAt_ = ended.at;
}

}  // namespace capture
