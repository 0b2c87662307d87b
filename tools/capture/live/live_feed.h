// The plug-in's hooks in live mode: samples gathered into buffers as the
// host gathers them, the device's state as its log tells it, and every
// complete buffer handed on (to the encoder thread) without waiting.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host_interface/plugin_api.h"
#include "live/stream_edges.h"
#include "signal_scale.h"
#include "stream_pace.h"

namespace capture::live {

// The settings the page shows and the buffers were taken with.
struct LiveSettings {
  int modeIndex = 0;  // host index: 0 auto, 1 normal, 2 single, 3 free-run
  int edge = 0;
  int levelPercent = 0;
  int bufferSize = 1024;
  double sampleRate = kSampleRate;  // the plug-in's current sampling period's
  bool running = false;
};

struct LiveBuffer {
  std::vector<int16_t> samples;
  LiveSettings settings;  // in effect when it started
  // Wall clock (ms since 1970) of its trigger call and of the data call that
  // completed it: the page measures how long each buffer took to be drawn.
  double triggerEpochMs = 0;
  double completeEpochMs = 0;
  bool atEdge = false;  // begins with the plug-in's trigger edge
  uint64_t number = 0;  // 1, 2, ... in the order they completed
  // Free-run: it continues the buffer before it with no sample lost between,
  // and where the plug-in's edge rule finds edges in it (stream_edges.h).
  bool follows = false;
  std::vector<int> edges;
};

// What the page's status line shows.
struct DeviceStatus {
  bool connected = false;
  std::string connectText;
  std::string device;        // a polled device's model and readings/s; empty for a stream
  // "streaming", "no samples", "disconnected" (the device went away),
  // "closed" (disconnected from the page)
  std::string state;
  double silentSeconds = 0;  // with "no samples": how long
  // What a scope's trigger light says: "waiting" (armed, no edge yet),
  // "triggered" (the buffer filling began at its edge), "auto" (it began
  // without one: the auto timeout, a manual trigger, free-run), "stopped".
  std::string triggerState;
  size_t fill = 0, fillOf = 0;  // samples of the buffer filling, of its size
  double rate = 0;           // samples/s measured; 0 when unknown
  LiveSettings settings;
  uint64_t buffers = 0;
};

class LiveFeed {
 public:
  static LiveFeed& Get();

  // Complete buffers go to `sink`, called on the feed's own thread.
  void Start(Calibration calibration, const LiveSettings& settings,
             std::function<void(std::shared_ptr<const LiveBuffer>)> sink,
             std::function<void(const std::string&)> logSink);
  void Stop();

  // What the controls changed: mode and running apply at once, the rest
  // from the next buffer on, as in the plug-in.
  void SetMode(int modeIndex);
  void SetRunning(bool running);
  void SetUpcoming(int edge, int levelPercent, int bufferSize);
  void SetRate(double samplesPerSecond);
  // The page disconnected the device (true) or connected it again.
  void SetClosed(bool closed);
  bool Closed();
  LiveSettings Settings();
  DeviceStatus Status();
  Calibration Cal() const { return calibration_; }

  static void VL_STDCALL OnLog(HostCookie, const char* text);
  static void VL_STDCALL OnConnect(HostCookie, int32_t status, const char* text);
  static void VL_STDCALL OnData(HostCookie, const int16_t* samples, uint32_t byteCount);
  static void VL_STDCALL OnTrigger(HostCookie);

 private:
  static void TakeLog(HostCookie, const char* text);
  static void TakeConnect(HostCookie, int32_t status, const char* text);
  static void TakeData(HostCookie, const int16_t* samples, uint32_t byteCount);
  static void TakeTrigger(HostCookie);
  void Complete();  // under lock_
  void Deliver();
  using Clock = std::chrono::steady_clock;
  std::string TriggerState(Clock::time_point now) const;  // under lock_

  std::mutex lock_;
  std::condition_variable ready_;
  Calibration calibration_;
  LiveSettings settings_;  // the upcoming ones (edge, level, size) and the mode
  std::unique_ptr<LiveBuffer> filling_;
  size_t expected_ = 0;  // the filling buffer's size
  std::deque<std::shared_ptr<const LiveBuffer>> queue_;
  uint64_t completed_ = 0;
  bool closed_ = false;
  // What the trigger state is read from.
  Clock::time_point lastStart_{}, lastComplete_{};
  bool lastAtEdge_ = false;
  bool anyStart_ = false;
  // Free-run continuity: samples dropped since the last buffer completed.
  bool dropped_ = true;
  int lastMode_ = -1;
  StreamEdges edges_;
  // The reads of the last seconds (when each came, seconds on Clock, and
  // its samples), for the measured rate: whole reads (stream_pace.h).
  DeliveryReads reads_;
  std::deque<DeliveryReads::Read> recent_;
  void ForgetPace() {  // under lock_
    reads_ = DeliveryReads();
    recent_.clear();
  }
  bool connected_ = false;
  std::string connectText_;
  bool silent_ = false;  // the plug-in said no samples come, and none came since
  Clock::time_point silentSince_{};
  std::function<void(std::shared_ptr<const LiveBuffer>)> sink_;
  std::function<void(const std::string&)> logSink_;
  std::thread worker_;
  bool stopping_ = false;
};

}  // namespace capture::live
