// The plug-in's one live object: connection to the device, receive thread,
// run and trigger state, the two acquisition parameter sets and the hooks
// through which it reaches the host.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "host_records/host_records.h"
#include "platform/platform.h"
#include "scope/singleton.h"
#include "scope/stream_tail.h"
#include "host_records/trigger_modes.h"
#include "session/device_session.h"

namespace voltlink {

// Same slots as the host's ScopeSettings. The acquisition uses triggerType,
// triggerLevel (in sample counts) and bufferSize (in samples).
using AcqParams = ScopeSettings;

using ScopeLogHook = void (*)(const char* text);
using ScopeDataHook = void (*)(const int16_t* samples, uint32_t byteCount);
using ScopeConnectHook = void (*)(int32_t status, const char* text);
using ScopeTriggerHook = void (*)();

class BusPirateScope : public CSingleton<BusPirateScope> {
 public:
  BusPirateScope();
  ~BusPirateScope() override;

  // Acquisition parameters (host's thread).
  int32_t Run(uint8_t flag);
  int32_t ManualTrigger();
  int32_t SetTriggerMode(TriggerMode mode);
  int32_t SetTriggerLevel(int32_t counts);
  int32_t SetTriggerType(TriggerEdge edge);
  int32_t SetBufferSize(int32_t samples);
  void ApplyUpcoming();
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Link to the device (host's thread).
  int32_t Connect();
  int32_t Disconnect();

  // Receive side (receive thread).
  void ProcessBlock(int16_t* samples, uint32_t count);
  // Where the next buffer begins, relative to the block: 0..count-1 in it,
  // -1..-kEdgeSamples among the last samples of the stream before it (an
  // edge whose window spans the two blocks); kNoStart when none begins.
  int32_t FindTrigger(const int16_t* samples, uint32_t count);
  static constexpr int32_t kNoStart = INT32_MIN;
  void SendExitCommand();
  // Drops a buffer the last connection left half full (see Connect).
  void DropOpenBuffer();

  std::atomic<uint8_t> running{0};
  std::atomic<TriggerMode> triggerMode{TriggerMode::Auto};
  AcqParams current{};
  AcqParams upcoming{};
  std::atomic<uint8_t> forceTrigger{0};
  std::atomic<uint32_t> autoWaitCount{0};
  std::atomic<uint32_t> collected{0};
  platform::Thread* rxThread = nullptr;
  std::unique_ptr<platform::SerialPort> port;
  // The device's protocol, on `port`; made by Connect, gone with the port.
  std::unique_ptr<session::DeviceSession> session;
  platform::LineSettings lineSettings{};
  std::atomic<uint8_t> connected{0};
  std::atomic<ScopeLogHook> logHook{nullptr};
  std::atomic<ScopeDataHook> dataHook{nullptr};
  std::atomic<ScopeConnectHook> connectHook{nullptr};
  std::atomic<ScopeTriggerHook> triggerHook{nullptr};

  // A buffer has been announced and is not complete yet (for readers such
  // as the benchmarks; only the buffer assembly changes it).
  bool BufferOpen() const { return bufferOpen != 0; }

 private:
  // ---- Buffer assembly (buffer_assembly.cpp), and the host's resets ----
  friend class BufferAssembly;
  // Not the same as collected != 0: in free-run a buffer announced at the
  // end of a block holds no sample until the next block.
  std::atomic<uint8_t> bufferOpen{0};
  // The stream's last samples before the next block, for edges that span
  // two blocks (trigger_search.cpp reads it, the assembly keeps it).
  StreamTail streamTail;
  // Orders the host's resets (Run, ManualTrigger, SetTriggerMode) with the
  // bookkeeping of one block, so a reset lands between two blocks. Never
  // held while a hook runs, so a host thread waiting on it waits only for
  // that bookkeeping, never for itself.
  std::mutex assemblyLock;
  // ---- end buffer assembly ----
};

// ---- Device link: receive thread entry (rx_thread.cpp) ----
// The body of the receive thread Connect starts; the argument is not used,
// the scope is obtained through Instance() on every cycle.
uint32_t RxThreadMain(void* argument);
// ---- end device link ----

}  // namespace voltlink
