#include "capture_session.h"

#include "com_port_settings.h"
#include "host_records/log_words.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace capture {
namespace {

using namespace voltlink::words;

constexpr const char* kSettingsPrefix = "Settings";
constexpr double kPaceSettleSeconds = 0.25;
// The plug-in's lines that say why a connect or a settings file failed.
constexpr const char* kExplainingPrefixes[] = {
    "Settings file ",     "Settings: ",      "Settings could not",
    "Could not get .cfg", "Failed opening ", "Serial ports on this machine",
    "Not a Bus Pirate",   "Could not start",
};
// More than a capture ever needs to explain itself; a flood stays bounded.
constexpr size_t kMaxExplanations = 16;

bool StartsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// A plug-in line that names the port \\.\COMn, told for a -d run: the
// device beside the port it reached through the link, and the fix that
// applies (the .cfg's port is not the one in use).
std::string ForDevice(const std::string& line, const std::string& device) {
  static const char kPort[] = "\\\\.\\COM";
  static const char kCfgFix[] = " Change configuration (.cfg file) and restart.";
  size_t port = line.find(kPort);
  if (device.empty() || port == std::string::npos) return line;
  if (ComNumberOf(device) > 0) {
    // Windows: the device is that port; only the fix differs.
    std::string told = line;
    if (size_t fix = told.find(kCfgFix); fix != std::string::npos)
      told.replace(fix, std::strlen(kCfgFix),
                   " Check that -d names the Bus Pirate's port (--scan --probe finds it).");
    return told;
  }
  size_t end = port + std::strlen(kPort);
  while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end]))) ++end;
  std::string told = line.substr(0, port) + device + " (the plug-in's " +
                     line.substr(port, end - port) + ")" + line.substr(end);
  if (size_t fix = told.find(kCfgFix); fix != std::string::npos)
    told.replace(fix, std::strlen(kCfgFix),
                 " Check that -d names the Bus Pirate's device (--scan --probe finds it).");
  return told;
}

bool Explains(const char* text) {
  for (const char* prefix : kExplainingPrefixes)
    if (StartsWith(text, prefix)) return true;
  return false;
}

}  // namespace

CaptureSession& CaptureSession::Get() {
  static CaptureSession session;
  return session;
}

void CaptureSession::Start(size_t bufferSize, size_t wanted, bool verbose) {
  std::lock_guard<std::mutex> guard(lock_);
  buffers_.clear();
  filling_ = false;
  bufferSize_ = bufferSize;
  wanted_ = wanted;
  complete_ = 0;
  samples_ = 0;
  triggers_ = 0;
  verbose_ = verbose;
  anyData_ = false;
  firstData_ = lastData_ = 0;
  paced_ = false;
  paceFrom_ = 0;
  paceSamples_ = 0;
  started_ = std::chrono::steady_clock::now();
}

void CaptureSession::SetDevice(const std::string& device, const std::string& copySettings,
                               const std::string& userSettings) {
  std::lock_guard<std::mutex> guard(lock_);
  device_ = device;
  copySettings_ = copySettings;
  userSettings_ = userSettings;
}

void CaptureSession::ForgetExplanations() {
  std::lock_guard<std::mutex> guard(lock_);
  explanations_.clear();
  enteredBitbang_ = false;
}

bool CaptureSession::EnteredBitbang() {
  std::lock_guard<std::mutex> guard(lock_);
  return enteredBitbang_;
}

StreamPace CaptureSession::WholeStream() {
  std::lock_guard<std::mutex> guard(lock_);
  if (!paced_) return {};
  return {samples_ - paceSamples_, lastData_ - paceFrom_};
}

StreamPace CaptureSession::PaceOf(const std::vector<Buffer>& buffers) {
  StreamPace pace;
  for (const Buffer& b : buffers) {
    if (b.firstData < 0) continue;
    pace.samples += b.pacedSamples;
    pace.seconds += b.pacedUntil - b.firstData;
  }
  return pace;
}

double CaptureSession::SecondsSinceData() {
  std::lock_guard<std::mutex> guard(lock_);
  double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  return now - (anyData_ ? lastData_ : 0);
}

PolledDevice CaptureSession::Polled() {
  std::lock_guard<std::mutex> guard(lock_);
  return polled_;
}

std::vector<std::string> CaptureSession::Explanations() {
  std::lock_guard<std::mutex> guard(lock_);
  return explanations_;
}

bool CaptureSession::WaitComplete(uint32_t ms) {
  std::unique_lock<std::mutex> guard(lock_);
  changed_.wait_for(guard, std::chrono::milliseconds(ms),
                    [this] { return complete_ >= wanted_ || state_ != DeviceState::kStreaming; });
  return complete_ >= wanted_;
}

size_t CaptureSession::CompleteBuffers() {
  std::lock_guard<std::mutex> guard(lock_);
  return complete_;
}

uint64_t CaptureSession::SamplesReceived() {
  std::lock_guard<std::mutex> guard(lock_);
  return samples_;
}

uint64_t CaptureSession::TriggerCalls() {
  std::lock_guard<std::mutex> guard(lock_);
  return triggers_;
}

std::vector<Buffer> CaptureSession::CompletedFrom(size_t first) {
  std::lock_guard<std::mutex> guard(lock_);
  if (first >= complete_) return {};
  return std::vector<Buffer>(buffers_.begin() + static_cast<long>(first),
                             buffers_.begin() + static_cast<long>(complete_));
}

Buffer CaptureSession::Filling() {
  std::lock_guard<std::mutex> guard(lock_);
  return filling_ ? buffers_.back() : Buffer{};
}

std::string CaptureSession::ConnectText() {
  std::lock_guard<std::mutex> guard(lock_);
  return connectText_;
}

std::string CaptureSession::PortName() {
  std::lock_guard<std::mutex> guard(lock_);
  return port_;
}

DeviceState CaptureSession::State() {
  std::lock_guard<std::mutex> guard(lock_);
  return state_;
}

std::string CaptureSession::StateLine() {
  std::lock_guard<std::mutex> guard(lock_);
  return stateLine_;
}

void VL_STDCALL CaptureSession::OnLog(HostCookie, const char* text) {
  if (!text) return;
  CaptureSession& s = Get();
  std::lock_guard<std::mutex> guard(s.lock_);
  // A device read one request at a time (a Bus Pirate 5/6) names the
  // readings a second it gets: the signal's real bandwidth, far below the
  // 5720 samples/s the outputs count at, which a user must know to read the
  // trace.
  const bool rateLine = TakePolledLine(text, s.polled_) && s.polled_.readingsPerSecond > 0;
  std::string told = Explains(text) ? ForDevice(text, s.device_) : text;
  if (size_t at = s.copySettings_.empty() ? std::string::npos : told.find(s.copySettings_);
      at != std::string::npos)
    told.replace(at, s.copySettings_.size(), s.userSettings_);
  if (s.verbose_) std::fprintf(stderr, "plug-in: %s\n", told.c_str());
  // A settings file that is not used as written, and the readings a second
  // of a polled device, are said at once, -v or not.
  else if (StartsWith(text, kSettingsPrefix) || rateLine)
    std::fprintf(stderr, "voltlink-capture: plug-in: %s\n", told.c_str());
  if (Explains(text) && s.explanations_.size() < kMaxExplanations) s.explanations_.push_back(told);
  if (StartsWith(text, kRealigned) && s.filling_) s.buffers_.back().realigned = true;
  if (StartsWith(text, kOpenedPort)) {
    s.port_ = text + std::strlen(kOpenedPort);
    if (!s.port_.empty() && s.port_.back() == '.') s.port_.pop_back();
  }
  DeviceState was = s.state_;
  if (std::strcmp(text, kReadError) == 0) s.state_ = DeviceState::kDisconnected;
  else if (StartsWith(text, kNoSamples) && s.state_ == DeviceState::kStreaming)
    s.state_ = DeviceState::kSilent;
  if (s.state_ != was) {
    s.stateLine_ = text;
    s.changed_.notify_all();
  }
}

void VL_STDCALL CaptureSession::OnConnect(HostCookie, int32_t status, const char* text) {
  CaptureSession& s = Get();
  std::lock_guard<std::mutex> guard(s.lock_);
  s.connectText_ = text ? text : "";
  if (status == kConnectConnected) {
    s.polled_ = {};  // until the plug-in's next line names a polled device
    s.state_ = DeviceState::kStreaming;
    s.enteredBitbang_ = true;
  }
  if (s.verbose_) std::fprintf(stderr, "plug-in: connect status %d: %s\n", status, text);
}

void VL_STDCALL CaptureSession::OnTrigger(HostCookie) {
  CaptureSession& s = Get();
  std::lock_guard<std::mutex> guard(s.lock_);
  ++s.triggers_;
  // A buffer announced before the last one filled is dropped: the plug-in
  // only does that when the host stopped it.
  if (s.filling_) s.buffers_.pop_back();
  if (s.complete_ >= s.wanted_) {
    s.filling_ = false;
    return;
  }
  Buffer b;
  b.samples.reserve(s.bufferSize_);
  b.samplesBefore = s.samples_;
  b.announcedSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - s.started_).count();
  s.buffers_.push_back(std::move(b));
  s.filling_ = true;
}

void VL_STDCALL CaptureSession::OnData(HostCookie, const int16_t* samples, uint32_t byteCount) {
  CaptureSession& s = Get();
  std::lock_guard<std::mutex> guard(s.lock_);
  double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - s.started_).count();
  const double last = s.lastData_;
  const bool first = !s.anyData_;
  s.anyData_ = true;
  s.lastData_ = now;
  s.samples_ += byteCount / 2;
  // The pace counts from the first delivery a moment after the stream's
  // start: what piled up before the reader began arrives in a rush there.
  if (first) s.firstData_ = now;
  if (!s.paced_ && now - s.firstData_ >= kPaceSettleSeconds) {
    s.paced_ = true;
    s.paceFrom_ = now;
    s.paceSamples_ = s.samples_;
  }
  if (!s.filling_) return;
  Buffer& filling = s.buffers_.back();
  std::vector<int16_t>& buffer = filling.samples;
  size_t room = s.bufferSize_ - buffer.size();
  size_t n = byteCount / 2 < room ? byteCount / 2 : room;
  if (buffer.empty()) {
    filling.firstData = filling.pacedUntil = now;
  } else {
    filling.longestGap = std::max(filling.longestGap, now - last);
    // Another delivery came, so the one before it was whole.
    if (filling.lastData > filling.firstData) {
      filling.pacedSamples += filling.lastDelivery;
      filling.pacedUntil = filling.lastData;
    }
  }
  filling.lastData = now;
  filling.lastDelivery = n;
  buffer.insert(buffer.end(), samples, samples + n);
  if (buffer.size() == s.bufferSize_) {
    s.filling_ = false;
    ++s.complete_;
    s.changed_.notify_all();
  }
}

}  // namespace capture
