// Cutting the sample stream into buffers for the host.
//
// Each block is handled in two steps. First, under the assembly lock, the
// block's bookkeeping is done (trigger search, counters, run state) and the
// hook calls it implies are written into a small plan; the host's resets
// take the same lock, so they land between two blocks. Then, with the lock
// released, the plan is carried out: the host's hooks may block on the
// host's own thread, and that thread may be waiting in Run(0) meanwhile.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "scope/param_slots.h"
#include "scope/scope_device.h"
#include "scope/stream_tail.h"

namespace voltlink {
namespace {

// At most: a start notice, the lead and one run, and after a completed
// buffer the start of the next one with the leftover samples (free-run). A
// buffer never starts and completes in one block (a block and its lead are
// smaller than the smallest buffer).
struct BlockPlan {
  bool announce = false;
  // A buffer begun at an edge that spans two blocks opens with the previous
  // block's last samples, copied here: the block they came from is gone.
  int16_t lead[StreamTail::kLength] = {};
  uint32_t leadCount = 0;
  uint32_t runStart = 0;
  uint32_t runCount = 0;
  bool runAlways = false;  // a buffer still filling passes its run even if empty
  bool completes = false;
  uint32_t rest = 0;
  bool announceNext = false;
};

void Announce(BusPirateScope& scope) {
  if (ScopeTriggerHook hook = scope.triggerHook) hook();
}

void Pass(BusPirateScope& scope, const int16_t* run, uint32_t count) {
  if (ScopeDataHook hook = scope.dataHook) hook(run, 2 * count);
}

// Runs point into the block (the lead into the plan) and are valid only
// during their hook call: the leftover samples are moved to the block's
// start once the completed buffer's last run has been passed.
void Deliver(BusPirateScope& scope, int16_t* s, const BlockPlan& plan) {
  if (plan.announce) Announce(scope);
  if (plan.leadCount != 0) Pass(scope, plan.lead, plan.leadCount);
  if (plan.runAlways || plan.runCount != 0) Pass(scope, s + plan.runStart, plan.runCount);
  if (!plan.completes) return;
  std::memmove(s, s + plan.runStart + plan.runCount, plan.rest * sizeof *s);
  if (!plan.announceNext) return;
  Announce(scope);
  if (plan.rest > 0) Pass(scope, s, plan.rest);
}

}  // namespace

// The only code besides the scope's own members that touches its assembly
// state (bufferOpen): the bookkeeping of one block, under the assembly lock.
class BufferAssembly {
 public:
  static BlockPlan PlanBlock(BusPirateScope& scope, const int16_t* s, uint32_t n);

 private:
  static void Start(BusPirateScope& scope, int32_t start, BlockPlan& plan);
  static void Fill(BusPirateScope& scope, BlockPlan& plan, uint32_t n);
  static void Complete(BusPirateScope& scope, BlockPlan& plan);
};

// A buffer that has taken its last sample. Only a running free-run scope
// goes straight on: a stopped one delivers one buffer per manual trigger.
void BufferAssembly::Complete(BusPirateScope& scope, BlockPlan& plan) {
  scope.forceTrigger = 0;
  const TriggerMode mode = scope.triggerMode;
  if (mode == TriggerMode::FreeRun && scope.running) {
    scope.ApplyUpcoming();
    // The next buffer is open from here on, even with nothing left over:
    // the next block continues it without a second notice.
    plan.announceNext = true;
    scope.collected = plan.rest;
  } else {
    // The rest of the block is dropped; the next buffer waits for its
    // trigger in a later block.
    scope.collected = 0;
    scope.bufferOpen = 0;
    scope.ApplyUpcoming();
  }
  if (mode == TriggerMode::Single) scope.running = 0;
}

// A buffer begins at `start` (FindTrigger's answer); before the block it
// begins with the tail's last samples.
void BufferAssembly::Start(BusPirateScope& scope, int32_t start, BlockPlan& plan) {
  plan.announce = true;
  if (start < 0) {
    plan.leadCount = static_cast<uint32_t>(-start);
    const int16_t* from = scope.streamTail.Samples() + StreamTail::kLength - plan.leadCount;
    std::copy(from, from + plan.leadCount, plan.lead);
  } else {
    plan.runStart = static_cast<uint32_t>(start);
  }
  scope.bufferOpen = 1;
}

// The open buffer takes the lead and the block from runStart on.
void BufferAssembly::Fill(BusPirateScope& scope, BlockPlan& plan, uint32_t n) {
  const uint32_t size = static_cast<uint32_t>(LoadSlot(scope.current.bufferSize));
  const uint32_t collected = scope.collected;
  // Buffers are larger than a block and its lead; a smaller one set
  // directly on the scope still never takes more than its size.
  plan.leadCount = std::min(plan.leadCount, size - std::min(size, collected));
  const uint32_t m = n - plan.runStart;
  const uint32_t taken = collected + plan.leadCount;
  if (taken + m < size) {
    plan.runCount = m;
    plan.runAlways = true;
    scope.collected = taken + m;
    return;
  }
  plan.runCount = size - std::min(size, taken);
  plan.completes = true;
  plan.rest = m - plan.runCount;
  Complete(scope, plan);
}

BlockPlan BufferAssembly::PlanBlock(BusPirateScope& scope, const int16_t* s, uint32_t n) {
  BlockPlan plan;
  if (!scope.bufferOpen) scope.ApplyUpcoming();
  if (!scope.running && !scope.forceTrigger) {
    scope.collected = 0;
    scope.bufferOpen = 0;
    return plan;
  }
  uint32_t unsent = 0;  // of the block's last samples, how many no buffer took
  if (!scope.bufferOpen) {
    const int32_t start = scope.FindTrigger(s, n);
    if (start == BusPirateScope::kNoStart) {
      unsent = n;
    } else {
      Start(scope, start, plan);
    }
  }
  if (scope.bufferOpen) {
    Fill(scope, plan, n);
    if (plan.completes && !plan.announceNext) unsent = plan.rest;
  }
  // Only a running scope keeps the stream's end: no buffer begins with a
  // sample from before the host's Run(1), also after a single buffer.
  if (scope.running) {
    scope.streamTail.Append(s, n, unsent, LoadSlot(scope.current.triggerLevel));
  } else {
    scope.streamTail.Forget();
  }
  return plan;
}

void BusPirateScope::ProcessBlock(int16_t* samples, uint32_t count) {
  BlockPlan plan;
  {
    std::lock_guard<std::mutex> guard(assemblyLock);
    plan = BufferAssembly::PlanBlock(*this, samples, count);
  }
  Deliver(*this, samples, plan);
}

}  // namespace voltlink
