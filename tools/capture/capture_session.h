// What the plug-in hands back through its hooks, gathered into buffers.
// Hooks run on the plug-in's receive thread; the main thread waits here.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "host_interface/plugin_api.h"

namespace capture {

struct Buffer {
  std::vector<int16_t> samples;
  uint64_t samplesBefore = 0;  // samples the plug-in delivered before this buffer
  double announcedSeconds = 0; // when its trigger call came, since Start()
};

// What the plug-in's log said about the device, by the lines it is known by.
enum class DeviceState { kStreaming, kDisconnected, kSilent };

class CaptureSession {
 public:
  static CaptureSession& Get();

  // Forgets every buffer and starts the clock; `wanted` buffers end the capture.
  void Start(size_t bufferSize, size_t wanted, bool verbose);
  // Waits until `wanted` buffers are complete, the device state changes or
  // `ms` pass; true when complete.
  bool WaitComplete(uint32_t ms);
  size_t CompleteBuffers();
  uint64_t SamplesReceived();
  uint64_t TriggerCalls();
  // Copies of the complete buffers from number `first` on.
  std::vector<Buffer> CompletedFrom(size_t first);
  std::string ConnectText();
  std::string PortName();  // as the plug-in's "Opened port" line named it
  DeviceState State();
  std::string StateLine();  // the plug-in's line that ended kStreaming

  static void VL_STDCALL OnLog(HostCookie, const char* text);
  static void VL_STDCALL OnConnect(HostCookie, int32_t status, const char* text);
  static void VL_STDCALL OnData(HostCookie, const int16_t* samples, uint32_t byteCount);
  static void VL_STDCALL OnTrigger(HostCookie);

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Buffer> buffers_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  bool filling_ = false;
  size_t bufferSize_ = 0;
  size_t wanted_ = 0;
  size_t complete_ = 0;
  uint64_t samples_ = 0;
  uint64_t triggers_ = 0;
  bool verbose_ = false;
  DeviceState state_ = DeviceState::kStreaming;
  std::string connectText_;
  std::string port_;
  std::string stateLine_;
};

}  // namespace capture
