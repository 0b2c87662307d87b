// The host's thread hammers the run-state and parameter setters while a
// receive thread feeds blocks. Run under ThreadSanitizer this shows the two
// threads share nothing unsynchronised; in any build the host must still
// see well-formed buffers.
//
// The test's own shared counters are relaxed atomics: they must not add any
// ordering between the threads beyond what the scope itself provides.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host_interface/device_tables.h"
#include "scope/param_slots.h"
#include "scope/scope_device.h"

namespace {

using voltlink::BusPirateScope;

constexpr uint32_t kMaxBlock = 512;
// Values name their stream position within a block (period > block).
constexpr uint32_t kPeriod = 1000;
constexpr auto kDuration = std::chrono::milliseconds(2000);
constexpr auto kMaxDuration = std::chrono::seconds(40);

// Stops issued (counted before Run(0) is called) and completed (counted
// after it returns).
std::atomic<uint64_t> stopsIssued{0};
std::atomic<uint64_t> stopsCompleted{0};
// Full buffers so far, for the main thread to see while the run goes on.
std::atomic<uint64_t> fullBuffersSeen{0};

uint64_t Relaxed(const std::atomic<uint64_t>& a) { return a.load(std::memory_order_relaxed); }

// Touched by the receive thread only (its hooks run there), read by the
// main thread after the join.
struct ReceiveSide {
  BusPirateScope* scope = nullptr;
  int16_t block[kMaxBlock] = {};
  uint32_t blockCount = 0;
  uint64_t blockStart = 0;  // stream position of block[0] before processing
  uint64_t completedBeforeBlock = 0;

  bool open = false;
  uint32_t size = 0;
  uint32_t got = 0;
  uint64_t completedBeforeOpen = 0;
  uint64_t nextInBuffer = 0;
  uint64_t lastDelivered = 0;
  bool anyDelivered = false;

  uint64_t blocks = 0, buffers = 0, fullBuffers = 0, samples = 0;
  std::vector<std::string> faults;

  void Fault(const std::string& what) {
    if (faults.size() < 10) faults.push_back("block " + std::to_string(blocks) + ": " + what);
  }
} rx;

void OnTrigger() {
  if (rx.open && rx.got < rx.size) {
    // A buffer may end short only when the host stopped it; that stop's
    // Run(0) took the assembly lock after the buffer began, so it was not
    // yet completed before the block that began it.
    if (Relaxed(stopsIssued) <= rx.completedBeforeOpen)
      rx.Fault("buffer ended with " + std::to_string(rx.got) + " of " + std::to_string(rx.size) +
               " samples without a stop");
  }
  rx.open = true;
  rx.size = static_cast<uint32_t>(voltlink::LoadSlot(rx.scope->current.bufferSize));
  rx.got = 0;
  rx.completedBeforeOpen = rx.completedBeforeBlock;
  ++rx.buffers;
}

void OnData(const int16_t* samples, uint32_t byteCount) {
  uint32_t n = byteCount / 2;
  const bool inBlock = samples >= rx.block && samples + n <= rx.block + rx.blockCount;
  // Only a buffer's first run may come from before the block: the last few
  // samples of the one before, when the edge spans the two.
  const bool lead = !inBlock && rx.open && rx.got == 0 && n <= voltlink::kEdgeSamples;
  if (byteCount % 2 || !(inBlock || lead)) {
    rx.Fault("run outside the block");
    return;
  }
  if (!rx.open) {
    rx.Fault("data for no buffer");
    return;
  }
  for (uint32_t i = 0; i < n; ++i) {
    uint64_t offset = (uint64_t(samples[i]) + kPeriod - rx.blockStart % kPeriod) % kPeriod;
    const uint64_t back = kPeriod - offset;
    if (lead && (back > voltlink::kEdgeSamples || back > rx.blockStart))
      return rx.Fault("a lead sample not from just before the block");
    if (!lead && offset >= rx.blockCount) return rx.Fault("sample not from this block");
    uint64_t at = lead ? rx.blockStart - back : rx.blockStart + offset;
    if (rx.anyDelivered && at <= rx.lastDelivered) return rx.Fault("sample delivered twice");
    if (rx.got > 0 && at != rx.nextInBuffer) return rx.Fault("gap inside a buffer");
    rx.anyDelivered = true;
    rx.lastDelivered = at;
    rx.nextInBuffer = at + 1;
    ++rx.got;
  }
  rx.samples += n;
  if (lead && rx.nextInBuffer != rx.blockStart) rx.Fault("a lead that does not end at the block");
  if (rx.got > rx.size) rx.Fault("buffer over its size");
  if (rx.got == rx.size) {
    rx.open = false;
    ++rx.fullBuffers;
    fullBuffersSeen.fetch_add(1, std::memory_order_relaxed);
  }
}

void Feed(std::atomic<bool>& done) {
  std::mt19937 rng(7);
  uint64_t at = 0;
  while (!done.load(std::memory_order_relaxed)) {
    uint32_t n = rng() % 4 == 0 ? kMaxBlock : 1 + rng() % kMaxBlock;
    for (uint32_t i = 0; i < n; ++i) rx.block[i] = static_cast<int16_t>((at + i) % kPeriod);
    rx.blockCount = n;
    rx.blockStart = at;
    rx.completedBeforeBlock = Relaxed(stopsCompleted);
    rx.scope->ProcessBlock(rx.block, n);
    at += n;
    ++rx.blocks;
  }
}

struct HostSide {
  uint64_t calls = 0, stops = 0;
};

void Hammer(BusPirateScope& scope, std::atomic<bool>& done, HostSide& host) {
  std::mt19937 rng(11);
  while (!done.load(std::memory_order_relaxed)) {
    // One call in eight stops the scope, often enough to meet blocks in
    // progress, rarely enough for buffers to complete in between.
    uint32_t pick = rng() % 40;
    if (pick < 5) {
      stopsIssued.fetch_add(1, std::memory_order_relaxed);
      scope.Run(0);
      stopsCompleted.fetch_add(1, std::memory_order_relaxed);
      ++host.stops;
    } else if (pick < 8) {
      scope.Run(1);
    } else if (pick < 10) {
      scope.ManualTrigger();
    } else if (pick < 13) {
      scope.SetTriggerMode(voltlink::TriggerModeForHostIndex(rng() % 4));
    } else if (pick < 16) {
      scope.SetTriggerLevel(int32_t(rng() % 1100) - 50);
    } else if (pick < 18) {
      scope.SetBufferSize(voltlink::kBufferSizes[rng() % 6]);
    }  // otherwise a breath between calls
    ++host.calls;
    for (uint32_t spin = rng() % 8; spin > 0; --spin) std::this_thread::yield();
  }
}

TEST(AcquisitionStress, HostSettersAgainstBlockProcessing) {
  BusPirateScope scope;
  rx.scope = &scope;
  scope.dataHook = OnData;
  scope.triggerHook = OnTrigger;
  scope.SetTriggerMode(voltlink::TriggerMode::FreeRun);
  scope.Run(1);

  std::atomic<bool> done{false};
  HostSide host;
  std::thread receiver(Feed, std::ref(done));
  std::thread hostThread(Hammer, std::ref(scope), std::ref(done), std::ref(host));
  // The run lasts kDuration, and on a small, busy machine (where the host
  // thread gets few turns) as long again as it takes both sides to have done
  // enough for the checks below to mean something.
  const uint64_t stopsBefore = Relaxed(stopsCompleted);
  std::this_thread::sleep_for(kDuration);
  const auto giveUp = std::chrono::steady_clock::now() + kMaxDuration;
  while ((Relaxed(stopsCompleted) - stopsBefore <= 100 || Relaxed(fullBuffersSeen) <= 100) &&
         std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  done = true;
  hostThread.join();
  receiver.join();

  for (const std::string& f : rx.faults) ADD_FAILURE() << f;
  // The run must have exercised both sides, and buffers must have completed
  // between the host's stops.
  EXPECT_GT(rx.blocks, 1000u);
  EXPECT_GT(host.stops, 100u);
  EXPECT_GT(rx.fullBuffers, 100u);
  std::printf("blocks %llu, host calls %llu (stops %llu), buffers %llu (full %llu), samples %llu\n",
              (unsigned long long)rx.blocks, (unsigned long long)host.calls,
              (unsigned long long)host.stops, (unsigned long long)rx.buffers,
              (unsigned long long)rx.fullBuffers, (unsigned long long)rx.samples);
}

}  // namespace
