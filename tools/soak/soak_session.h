// The soak's side of the host hooks: every data and trigger call goes
// through the ramp check; the data hook can be made to block now and then,
// as a host that is sometimes slow would. Hooks run on the plug-in's
// receive thread, the report is read on the main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "host_interface/plugin_api.h"
#include "stream_check.h"

namespace soak {

class SoakSession {
 public:
  static SoakSession& Get();

  void Start(uint32_t rampModulus, uint32_t bufferSize, int stallMs, int stallEveryMs);
  StreamCounts Counts();
  bool Clean();
  uint64_t Stalls();
  std::string ConnectText();

  static void VL_STDCALL OnLog(HostCookie, const char* text);
  static void VL_STDCALL OnConnect(HostCookie, int32_t status, const char* text);
  static void VL_STDCALL OnData(HostCookie, const int16_t* samples, uint32_t byteCount);
  static void VL_STDCALL OnTrigger(HostCookie);

 private:
  using Clock = std::chrono::steady_clock;
  void MaybeStall();

  std::mutex lock_;
  RampChecker checker_{1024, 1024};
  std::chrono::milliseconds stall_{0};
  std::chrono::milliseconds stallEvery_{0};
  Clock::time_point lastStall_{};
  uint64_t stalls_ = 0;
  std::string connectText_;
};

}  // namespace soak
