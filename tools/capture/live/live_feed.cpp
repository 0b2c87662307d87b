#include "live/live_feed.h"

#include <algorithm>

#include "capture_session.h"
#include "common/host_indices.h"
#include "host_interface/device_tables.h"
#include "host_records/log_words.h"

namespace capture::live {
namespace {

// The measured rate counts the samples of this last stretch.
// A time on the feed's clock in seconds, as the pace's reads keep it.
double Seconds(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}

constexpr double kRateWindowSeconds = 3;
constexpr double kRateShortestSeconds = 1.5;
// The plug-in reports silence after this long without a sample.
constexpr double kSilenceSeconds = voltlink::words::kSilenceMs / 1000.0;
using common::kAutoMode;
using common::kFreeRunMode;
using common::kSingleMode;
// Between one buffer's end and the next one's trigger a triggering scope is
// armed: it reads "waiting" only once that lasts past this, so the state
// does not flicker between the buffers of a signal that keeps crossing.
constexpr auto kWaitingAfter = std::chrono::milliseconds(150);
// A page that fell behind needs the newest buffers, not a backlog.
constexpr size_t kQueueLimit = 4;

double EpochMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

LiveFeed& LiveFeed::Get() {
  static LiveFeed feed;
  return feed;
}

void LiveFeed::Start(Calibration calibration, const LiveSettings& settings,
                     std::function<void(std::shared_ptr<const LiveBuffer>)> sink,
                     std::function<void(const std::string&)> logSink) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    calibration_ = calibration;
    settings_ = settings;
    sink_ = std::move(sink);
    logSink_ = std::move(logSink);
    stopping_ = false;
    // A fresh start: nothing of an earlier run is handed on or counted.
    filling_.reset();
    queue_.clear();
    completed_ = 0;
    ForgetPace();
    silent_ = false;
    closed_ = false;
    anyStart_ = false;
    dropped_ = true;
  }
  worker_ = std::thread([this] { Deliver(); });
}

void LiveFeed::Stop() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
  }
  ready_.notify_all();
  if (worker_.joinable()) worker_.join();
}

// The encoder's thread: turns buffers into page frames off the plug-in's
// receive thread, so a large buffer never delays the stream.
void LiveFeed::Deliver() {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    ready_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    std::shared_ptr<const LiveBuffer> b = std::move(queue_.front());
    queue_.pop_front();
    guard.unlock();
    sink_(b);
    guard.lock();
  }
}

// The measured rate starts over: samples of the mode before (a triggered
// one hands over only its buffers) would make it read wrong.
void LiveFeed::SetMode(int modeIndex) {
  std::lock_guard<std::mutex> guard(lock_);
  if (settings_.modeIndex != modeIndex) ForgetPace();
  settings_.modeIndex = modeIndex;
}

void LiveFeed::SetRunning(bool running) {
  std::lock_guard<std::mutex> guard(lock_);
  if (settings_.running != running) ForgetPace();
  settings_.running = running;
}

void LiveFeed::SetRate(double samplesPerSecond) {
  std::lock_guard<std::mutex> guard(lock_);
  if (settings_.sampleRate != samplesPerSecond) ForgetPace();
  settings_.sampleRate = samplesPerSecond;
}

void LiveFeed::SetClosed(bool closed) {
  std::lock_guard<std::mutex> guard(lock_);
  closed_ = closed;
  filling_.reset();
  dropped_ = true;
  ForgetPace();
  silent_ = false;
}

bool LiveFeed::Closed() {
  std::lock_guard<std::mutex> guard(lock_);
  return closed_;
}

std::string LiveFeed::TriggerState(Clock::time_point now) const {
  if (!settings_.running || closed_) return "stopped";
  if (filling_ && filling_->samples.size() >= voltlink::kEdgeSamples)
    return StartsAtEdge(filling_->samples, LevelCounts(filling_->settings.levelPercent),
                        filling_->settings.edge)
               ? "triggered"
               : "auto";
  // Auto mode is never left waiting: its timeout starts a buffer without an edge.
  const bool autoMode = settings_.modeIndex == kAutoMode;
  if (!anyStart_) return autoMode ? "auto" : "waiting";
  if (!filling_ && !autoMode && now - std::max(lastComplete_, lastStart_) > kWaitingAfter)
    return "waiting";
  return lastAtEdge_ ? "triggered" : "auto";
}

void LiveFeed::SetUpcoming(int edge, int levelPercent, int bufferSize) {
  std::lock_guard<std::mutex> guard(lock_);
  settings_.edge = edge;
  settings_.levelPercent = levelPercent;
  settings_.bufferSize = bufferSize;
}

LiveSettings LiveFeed::Settings() {
  std::lock_guard<std::mutex> guard(lock_);
  return settings_;
}

DeviceStatus LiveFeed::Status() {
  DeviceState plugin = CaptureSession::Get().State();
  std::lock_guard<std::mutex> guard(lock_);
  DeviceStatus s;
  s.connectText = connectText_;
  s.device = DescribePolled(CaptureSession::Get().Polled());
  s.settings = settings_;
  s.buffers = completed_;
  const auto now = Clock::now();
  s.connected = connected_ && !closed_;
  s.triggerState = TriggerState(now);
  if (filling_) s.fill = filling_->samples.size(), s.fillOf = expected_;
  if (closed_) s.state = "closed";
  else if (plugin == DeviceState::kDisconnected)
    s.state = "disconnected", s.triggerState = "stopped";
  else if (silent_) {
    s.state = "no samples";
    s.silentSeconds = kSilenceSeconds + std::chrono::duration<double>(now - silentSince_).count();
  } else s.state = "streaming";
  // Only a free-running scope passes on every sample it reads.
  const double nowSeconds = Seconds(now);
  while (!recent_.empty() && nowSeconds - recent_.front().at > kRateWindowSeconds)
    recent_.pop_front();
  if (settings_.modeIndex == kFreeRunMode && settings_.running && recent_.size() > 1 &&
      recent_.back().at - recent_.front().at >= kRateShortestSeconds) {
    uint64_t n = 0;
    for (size_t i = 1; i < recent_.size(); ++i) n += recent_[i].samples;
    s.rate = static_cast<double>(n) / (recent_.back().at - recent_.front().at);
  }
  return s;
}

void LiveFeed::TakeLog(HostCookie cookie, const char* text) {
  if (!text) return;
  // The capture session knows the plug-in's lines for a lost or silent device.
  CaptureSession& session = CaptureSession::Get();
  DeviceState before = session.State();
  CaptureSession::OnLog(cookie, text);
  LiveFeed& f = Get();
  std::function<void(const std::string&)> sink;
  {
    std::lock_guard<std::mutex> guard(f.lock_);
    if (before != DeviceState::kSilent && session.State() == DeviceState::kSilent) {
      f.silent_ = true;
      f.silentSince_ = Clock::now();
    }
    sink = f.logSink_;
  }
  if (sink) sink(text);
}

void LiveFeed::TakeConnect(HostCookie cookie, int32_t status, const char* text) {
  CaptureSession::OnConnect(cookie, status, text);
  LiveFeed& f = Get();
  std::lock_guard<std::mutex> guard(f.lock_);
  f.connected_ = status == kConnectConnected;
  f.connectText_ = text ? text : "";
}

void LiveFeed::TakeTrigger(HostCookie) {
  LiveFeed& f = Get();
  std::lock_guard<std::mutex> guard(f.lock_);
  // A trigger with no buffer filling: the one before completed, and every
  // sample since went into it, so this one continues the stream.
  const bool follows = !f.filling_ && !f.dropped_;
  // A buffer cut short by a new trigger was one the plug-in stopped, unless
  // its size was a step of the table (a change of size raced its start).
  if (f.filling_ && !f.filling_->samples.empty() &&
      std::find(std::begin(voltlink::kBufferSizes), std::end(voltlink::kBufferSizes),
                f.filling_->samples.size()) != std::end(voltlink::kBufferSizes))
    f.Complete();
  f.filling_ = std::make_unique<LiveBuffer>();
  f.filling_->settings = f.settings_;
  f.filling_->follows = follows;
  f.filling_->triggerEpochMs = EpochMs();
  f.lastStart_ = Clock::now();
  f.anyStart_ = true;
  f.dropped_ = false;
  f.expected_ = static_cast<size_t>(f.settings_.bufferSize);
  f.filling_->samples.reserve(f.expected_);
}

void LiveFeed::TakeData(HostCookie, const int16_t* samples, uint32_t byteCount) {
  LiveFeed& f = Get();
  std::lock_guard<std::mutex> guard(f.lock_);
  const uint32_t n = byteCount / 2;
  const auto now = Clock::now();
  f.silent_ = false;
  DeliveryReads::Read ended;
  if (f.reads_.Take(Seconds(now), n, f.settings_.sampleRate, ended)) f.recent_.push_back(ended);
  if (f.recent_.size() > 4096) f.recent_.pop_front();
  if (!f.filling_) {
    f.dropped_ = true;  // samples no buffer holds: the next one does not follow on
    return;
  }
  f.filling_->samples.insert(f.filling_->samples.end(), samples, samples + n);
  if (f.filling_->samples.size() > f.expected_) f.dropped_ = true;
  if (f.filling_->samples.size() >= f.expected_) f.Complete();
}

// The hooks run on the plug-in's receive thread: nothing may be thrown
// back into it (out of memory for a buffer loses that buffer only).
template <typename F>
void Guarded(F&& f) {
  try {
    f();
  } catch (...) {
  }
}

void VL_STDCALL LiveFeed::OnLog(HostCookie cookie, const char* text) {
  Guarded([&] { TakeLog(cookie, text); });
}
void VL_STDCALL LiveFeed::OnConnect(HostCookie cookie, int32_t status, const char* text) {
  Guarded([&] { TakeConnect(cookie, status, text); });
}
void VL_STDCALL LiveFeed::OnTrigger(HostCookie cookie) {
  Guarded([&] { TakeTrigger(cookie); });
}
void VL_STDCALL LiveFeed::OnData(HostCookie cookie, const int16_t* samples, uint32_t byteCount) {
  Guarded([&] { TakeData(cookie, samples, byteCount); });
}

void LiveFeed::Complete() {
  LiveBuffer& b = *filling_;
  // A size set just as this buffer began may not have reached it: the
  // plug-in decides, and the next trigger call tells.
  if (b.samples.size() > expected_) b.samples.resize(expected_);
  b.settings.bufferSize = static_cast<int>(b.samples.size());
  const int32_t level = LevelCounts(b.settings.levelPercent);
  b.atEdge = StartsAtEdge(b.samples, level, b.settings.edge);
  const bool freeRun = b.settings.modeIndex == kFreeRunMode;
  b.follows = b.follows && freeRun && lastMode_ == kFreeRunMode;
  if (freeRun) b.edges = edges_.Find(b.samples, level, b.settings.edge, b.follows);
  lastMode_ = b.settings.modeIndex;
  lastAtEdge_ = b.atEdge;
  lastComplete_ = Clock::now();
  b.number = ++completed_;
  b.completeEpochMs = EpochMs();
  if (settings_.modeIndex == kSingleMode) settings_.running = false;
  queue_.push_back(std::shared_ptr<const LiveBuffer>(std::move(filling_)));
  if (queue_.size() > kQueueLimit) queue_.pop_front();
  filling_.reset();
  ready_.notify_all();
}

}  // namespace capture::live
