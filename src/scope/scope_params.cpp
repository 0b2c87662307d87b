// Parameters the host sets. `upcoming` is written here on the host's thread
// and copied into `current` by the receive thread at buffer boundaries; each
// slot is a whole word accessed atomically so a copy never sees half a write.
#include "scope/param_slots.h"
#include "scope/scope_device.h"

namespace voltlink {

// Run, ManualTrigger and SetTriggerMode share the assembly lock with the
// receive thread's bookkeeping of a block, so their resets never meet a
// block half processed. The lock is never held across a hook call, so the
// host's thread waits here for microseconds at most.
int32_t BusPirateScope::Run(uint8_t flag) {
  std::lock_guard<std::mutex> guard(assemblyLock);
  running = flag;
  if (flag == 0) {
    forceTrigger = 0;
    autoWaitCount = 0;
    collected = 0;
    bufferOpen = 0;
    // The next Run(1) searches afresh, from the samples that follow it.
    streamTail.Forget();
  }
  return 0;
}

// A new connection is a new stream: no buffer may hold samples of two, or
// begin without its trigger call.
void BusPirateScope::DropOpenBuffer() {
  std::lock_guard<std::mutex> guard(assemblyLock);
  collected = 0;
  bufferOpen = 0;
}

int32_t BusPirateScope::ManualTrigger() {
  std::lock_guard<std::mutex> guard(assemblyLock);
  forceTrigger = 1;
  return 0;
}

int32_t BusPirateScope::SetTriggerMode(TriggerMode mode) {
  std::lock_guard<std::mutex> guard(assemblyLock);
  triggerMode = mode;
  if (mode == TriggerMode::Auto) autoWaitCount = 0;
  return 0;
}

int32_t BusPirateScope::SetTriggerLevel(int32_t counts) {
  Log("Trigger level set to %d", counts);
  StoreSlot(upcoming.triggerLevel, counts);
  return 0;
}

int32_t BusPirateScope::SetTriggerType(TriggerEdge edge) {
  // The enum's storage can hold any byte; only the two edges are stored.
  if (edge != TriggerEdge::Rising && edge != TriggerEdge::Falling) return -2;
  StoreSlot(upcoming.triggerType, ToByte(edge));
  Log("Trigger type set to %d", ToByte(edge));
  return 0;
}

int32_t BusPirateScope::SetBufferSize(int32_t samples) {
  StoreSlot(upcoming.bufferSize, samples);
  Log("Buffer (upcoming) size set to %d samples.", samples);
  return 0;
}

void BusPirateScope::ApplyUpcoming() {
  const AcqParams& from = upcoming;
  AcqParams& to = current;
  int32_t channels = LoadSlot(from.channelCount);
  StoreSlot(to.channelCount, channels);
  // The arrays stay each set's own; only their elements are copied.
  for (int32_t i = 0; i < channels; ++i) to.channelFlags[i] = from.channelFlags[i];
  for (int32_t i = 0; i < channels; ++i) to.sensitivityIndex[i] = from.sensitivityIndex[i];
  StoreSlot(to.samplingPeriodIndex, LoadSlot(from.samplingPeriodIndex));
  StoreSlot(to.triggerMode, LoadSlot(from.triggerMode));
  StoreSlot(to.triggerSource, LoadSlot(from.triggerSource));
  StoreSlot(to.triggerType, LoadSlot(from.triggerType));
  StoreSlot(to.triggerLevel, LoadSlot(from.triggerLevel));
  StoreSlot(to.auxParam, LoadSlot(from.auxParam));
  for (int32_t i = 0; i < channels; ++i) to.couplingType[i] = from.couplingType[i];
  StoreSlot(to.bufferSize, LoadSlot(from.bufferSize));
}

}  // namespace voltlink
