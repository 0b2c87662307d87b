// What the plug-in hands back through its hooks, gathered into buffers.
// Hooks run on the plug-in's receive thread; the main thread waits here.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "host_interface/plugin_api.h"

namespace capture {

class CaptureSession {
 public:
  static CaptureSession& Get();

  void Start(size_t bufferSize, size_t wanted, bool verbose);
  // Waits until `wanted` buffers are complete or `ms` pass; true when complete.
  bool WaitComplete(uint32_t ms);
  size_t CompleteBuffers();
  uint64_t SamplesReceived();
  uint64_t TriggerCalls();
  std::vector<std::vector<int16_t>> TakeBuffers();
  std::string ConnectText();

  static void VL_STDCALL OnLog(HostCookie, const char* text);
  static void VL_STDCALL OnConnect(HostCookie, int32_t status, const char* text);
  static void VL_STDCALL OnData(HostCookie, const int16_t* samples, uint32_t byteCount);
  static void VL_STDCALL OnTrigger(HostCookie);

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::vector<int16_t>> buffers_;
  bool filling_ = false;
  size_t bufferSize_ = 0;
  size_t wanted_ = 0;
  size_t complete_ = 0;
  uint64_t samples_ = 0;
  uint64_t triggers_ = 0;
  bool verbose_ = false;
  std::string connectText_;
};

}  // namespace capture
