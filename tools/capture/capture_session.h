// What the plug-in hands back through its hooks, gathered into buffers,
// and what its log lines say (plugin_lines.h). Hooks run on the plug-in's
// receive thread; the main thread waits here.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "host_interface/plugin_api.h"
#include "plugin_lines.h"
#include "polled_device.h"
#include "stream_pace.h"

namespace capture {

struct Buffer {
  std::vector<int16_t> samples;
  uint64_t samplesBefore = 0;   // samples the plug-in delivered before this buffer
  double announcedSeconds = 0;  // when its trigger call came, since Start()
  // What went wrong on the line while it filled: its samples are right, but
  // not evenly spaced in time across the mark.
  bool realigned = false;   // the plug-in logged a realignment (a byte lost or added)
  bool incomplete = false;  // the capture ended while it filled
  size_t cutFrom = 0;       // its size when --samples/--time cut it short, else 0
  double longestGap = 0;    // longest wait between two deliveries, seconds
  PaceClock pace;           // over its whole reads
};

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
  // A copy of the buffer being filled; no samples when there is none.
  Buffer Filling();
  // Copies of the complete buffers from number `first` on.
  std::vector<Buffer> CompletedFrom(size_t first);
  std::string ConnectText();
  std::string PortName();  // as the plug-in's "Opened port" line named it
  DeviceState State();
  std::string StateLine();  // the plug-in's line that ended kStreaming
  // Seconds since the last delivery (since Start() when none came).
  double SecondsSinceData();
  // The plug-in said the device answered the handshake (it is in bitbang
  // mode, and Disconnect returns it to its terminal mode).
  bool EnteredBitbang();
  static StreamPace PaceOf(const std::vector<Buffer>& buffers);
  // Every delivery since Start(): the stream's pace when it is handed over
  // without gaps (free-run).
  StreamPace WholeStream();
  // The plug-in's lines that explain a failure (settings file, ports, the
  // handshake's end), in order; printed without -v when something fails.
  std::vector<std::string> Explanations();
  // The device read one request at a time, as the plug-in named it since
  // the last Connect (no model for a streaming one).
  PolledDevice Polled();
  void ForgetExplanations();
  // A -d run (PluginLines::SetDevice).
  void SetDevice(const std::string& device, const std::string& copySettings = {},
                 const std::string& userSettings = {});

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
  PluginLines lines_;
  std::string connectText_;
  bool anyData_ = false;
  bool enteredBitbang_ = false;
  double lastData_ = 0;
  PaceClock whole_;  // every delivery's, from a moment after the first
};

}  // namespace capture
