// A scope of the test's own, fed block by block, with its data and trigger
// hooks recording into the harness. Hooks are plain function pointers, so
// one harness at a time is the active one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scope/scope_device.h"

namespace acquisition_test {

constexpr uint32_t kMaxBlock = 512;

struct Event {
  enum Kind { kTrigger, kData } kind;
  uint32_t block;                // index of the Feed call it came from
  std::vector<int16_t> samples;  // data runs
  uint32_t bufferSize = 0;       // triggers: the size in force for the new buffer
};

struct ScopeSetup {
  voltlink::TriggerMode mode = voltlink::TriggerMode::Normal;
  uint8_t type = 0;  // the edge slot's byte: 0 rising, 1 falling, anything else no edge
  int32_t level = 512;
  int32_t bufferSize = 1024;
  uint8_t running = 1;
  // The scope as constructed, none of the above applied.
  bool asConstructed = false;
};

class AssemblyHarness {
 public:
  explicit AssemblyHarness(const ScopeSetup& setup = ScopeSetup{});
  ~AssemblyHarness();
  AssemblyHarness(const AssemblyHarness&) = delete;
  AssemblyHarness& operator=(const AssemblyHarness&) = delete;

  voltlink::BusPirateScope& scope() { return *scope_; }

  // Copies the samples into the harness's block (as the receive thread's
  // own buffer) and processes it. At most kMaxBlock samples.
  void Feed(const std::vector<int16_t>& samples);
  uint32_t blocksFed() const { return blocks_; }

  const std::vector<Event>& events() const { return events_; }
  // "T" per trigger call, "D<n>" per data run, "|" after each block.
  std::string Trace() const;
  std::vector<int16_t> AllData() const;
  // Set when a run pointed outside the block (but for a buffer's first run
  // of at most kEdgeSamples, the previous block's last samples) or had an
  // odd byte count.
  bool badRun() const { return badRun_; }

 private:
  static void OnData(const int16_t* samples, uint32_t byteCount);
  static void OnTrigger();

  std::unique_ptr<voltlink::BusPirateScope> scope_;
  int16_t block_[kMaxBlock] = {};
  uint32_t blockCount_ = 0;
  uint32_t blocks_ = 0;
  std::vector<Event> events_;
  std::vector<uint32_t> blockEnds_;  // events_.size() after each block
  bool badRun_ = false;
};

// Blocks for the cases.
std::vector<int16_t> Flat(uint32_t n, int16_t value);
// Samples from..from+n-1 of an endless sawtooth 0, 1, ..., period-1, 0, ...
std::vector<int16_t> Sawtooth(uint64_t from, uint32_t n, uint32_t period);
// `n` samples of `fill` with `window` written from position `at` on.
std::vector<int16_t> WithWindow(uint32_t n, int16_t fill, uint32_t at,
                                const std::vector<int16_t>& window);

}  // namespace acquisition_test
