// Checks what the host receives from a device playing a counter ramp in
// free-run mode: every sample should be the one after the previous (modulo
// the ramp's length) and every buffer should hold exactly its size, begun by
// a trigger call. Not thread-safe; the caller serialises the hook calls.
#pragma once

#include <cstdint>

namespace soak {

struct StreamCounts {
  uint64_t samples = 0;  // delivered through the data hook
  uint64_t dataCalls = 0;
  uint64_t lost = 0;        // samples missing from the ramp
  uint64_t gaps = 0;        // places where samples were missing
  uint64_t repeated = 0;    // a sample equal to the one before it
  uint64_t outOfOrder = 0;  // a step backwards
  uint64_t triggerCalls = 0;
  uint64_t started = 0;             // trigger calls followed by data
  uint64_t buffers = 0;             // of those, the ones a later trigger call ended
  uint64_t fullBuffers = 0;         // buffers of exactly the buffer size
  uint64_t shortBuffers = 0;        // ended by a trigger call before they were full
  uint64_t longBuffers = 0;         // given more samples than the buffer size
  uint64_t emptyAnnouncements = 0;  // trigger calls with no data before the next one
  uint64_t awaitingData = 0;        // 1 when the latest trigger call has had no data yet
  uint64_t dataWithoutTrigger = 0;  // data calls before the first trigger call
  uint64_t oddByteCounts = 0;
};

class RampChecker {
 public:
  // `rampModulus` is the device's ramp length (1..1024), `bufferSize` the
  // samples per buffer the host asked for.
  RampChecker(uint32_t rampModulus, uint32_t bufferSize);

  void OnTrigger();
  void OnData(const int16_t* samples, uint32_t byteCount);
  // The buffer in progress when acquisition stopped is not judged.
  const StreamCounts& Counts() const { return counts_; }
  // No loss, repetition or reordering, and every judged buffer full and
  // announced by exactly one trigger call: what a free-run soak must show.
  bool Clean() const;

 private:
  void Step(int32_t value);
  void CloseBuffer();

  uint32_t modulus_;
  uint32_t bufferSize_;
  bool havePrevious_ = false;
  int32_t previous_ = 0;
  bool inBuffer_ = false;      // a trigger call has been seen
  uint64_t inThisBuffer_ = 0;  // samples since the latest trigger call
  StreamCounts counts_;
};

}  // namespace soak
