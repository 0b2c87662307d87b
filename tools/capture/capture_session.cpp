/*
 * Gathers what the plug-in delivers through its hooks into fixed-size buffers that another thread
 * can wait for and copy out. A trigger call opens a buffer, data calls fill it, and the delivery
 * that fills it raises the complete count and wakes the waiter; log lines go to the line parser,
 * whose state change wakes it too. One mutex guards the shared state and is not recursive, so a
 * method holding it must not call another that locks. Start() has to come before a capture, since
 * it sets the buffer size and count.
 */
#include "capture_session.h"

#include <algorithm>
#include <cstdio>

#include "sample_rates.h"

namespace capture {
namespace {

constexpr double kPaceSettleSeconds = 0.25;

}  // namespace

// The hooks are static and make no use of their cookie, so this single instance is how they find
// their session. The language makes its first construction thread-safe.
CaptureSession& CaptureSession::Get() {
  static CaptureSession session;
  return session;
}

// Resets only the capture's own counts and clocks: the parsed log lines, the connect text and the
// bitbang mark outlive it. Times kept later are seconds from the `started_` set here.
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
  lastData_ = 0;
  whole_ = PaceClock();
  started_ = std::chrono::steady_clock::now();
}

void CaptureSession::SetDevice(const std::string& device, const std::string& copySettings,
                               const std::string& userSettings) {
  std::lock_guard<std::mutex> guard(lock_);
  lines_.SetDevice(device, copySettings, userSettings);
}

void CaptureSession::ForgetExplanations() {
  std::lock_guard<std::mutex> guard(lock_);
  lines_.ForgetExplanations();
  enteredBitbang_ = false;
}

bool CaptureSession::EnteredBitbang() {
  std::lock_guard<std::mutex> guard(lock_);
  return enteredBitbang_;
}

StreamPace CaptureSession::WholeStream() {
  std::lock_guard<std::mutex> guard(lock_);
  return whole_.Pace();
}

// Adds samples and seconds separately, so the time between buffers stays out and longer buffers
// weigh more: 1000 samples in 1 s and 1000 in 3 s give 2000 in 4 s. Takes no lock, as it reads
// only its argument.
StreamPace CaptureSession::PaceOf(const std::vector<Buffer>& buffers) {
  StreamPace pace;
  for (const Buffer& b : buffers) {
    const StreamPace own = b.pace.Pace();
    pace.samples += own.samples;
    pace.seconds += own.seconds;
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
  return lines_.Polled();
}

std::vector<std::string> CaptureSession::Explanations() {
  std::lock_guard<std::mutex> guard(lock_);
  return lines_.Explanations();
}

bool CaptureSession::WaitComplete(uint32_t ms) {
  std::unique_lock<std::mutex> guard(lock_);
  // The predicate is tested before sleeping, so a state already other than kStreaming returns at
  // once, even with buffers still short.
  changed_.wait_for(guard, std::chrono::milliseconds(ms),
                    [this] { return complete_ >= wanted_ || lines_.State() != DeviceState::kStreaming; });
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
  // Complete buffers always come first in `buffers_`, with one being filled only at the end, so
  // stopping at `complete_` leaves it out: with 3 complete, `first` = 1 copies the second and
  // third.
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
  return lines_.Port();
}

DeviceState CaptureSession::State() {
  std::lock_guard<std::mutex> guard(lock_);
  return lines_.State();
}

std::string CaptureSession::StateLine() {
  std::lock_guard<std::mutex> guard(lock_);
  return lines_.StateLine();
}

void VL_STDCALL CaptureSession::OnLog(HostCookie, const char* text) {
  if (!text) return;
  CaptureSession& s = Get();
  std::lock_guard<std::mutex> guard(s.lock_);
  const PluginLines::Read read = s.lines_.Take(text);
  if (s.verbose_) std::fprintf(stderr, "plug-in: %s\n", read.told.c_str());
  else if (read.sayAlways) std::fprintf(stderr, "voltlink-capture: plug-in: %s\n", read.told.c_str());
  if (read.realigned && s.filling_) s.buffers_.back().realigned = true;
  if (read.stateChanged) s.changed_.notify_all();
}

void VL_STDCALL CaptureSession::OnConnect(HostCookie, int32_t status, const char* text) {
  CaptureSession& s = Get();
  std::lock_guard<std::mutex> guard(s.lock_);
  s.connectText_ = text ? text : "";
  // The mark is only ever set here; a later failing status leaves it, and ForgetExplanations()
  // clears it.
  if (status == kConnectConnected) {
    s.lines_.Connected();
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
  // Further trigger calls are still counted but open no buffer, so data after the last wanted one
  // reaches only the stream totals.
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
  // Kept before `lastData_` is overwritten, because the gap below is measured from the previous
  // delivery.
  const double last = s.lastData_;
  const bool first = !s.anyData_;
  s.anyData_ = true;
  s.lastData_ = now;
  const uint64_t delivered = byteCount / 2;
  s.samples_ += delivered;
  // The pace counts from a moment after the stream's start: what piled up
  // before the reader began arrives in a rush there.
  if (first) s.whole_ = PaceClock(now + kPaceSettleSeconds);
  s.whole_.Take(now, delivered, NominalRate());
  if (!s.filling_) return;
  Buffer& filling = s.buffers_.back();
  std::vector<int16_t>& buffer = filling.samples;
  size_t room = s.bufferSize_ - buffer.size();
  // With a size of 1000, 900 held and 256 delivered, 100 are stored and the other 156 go into no
  // buffer, though the total and both paces count all 256.
  size_t n = delivered < room ? delivered : room;
  // An empty buffer is skipped, as the wait before its first samples is no gap within it.
  if (!buffer.empty()) filling.longestGap = std::max(filling.longestGap, now - last);
  filling.pace.Take(now, delivered, NominalRate());
  buffer.insert(buffer.end(), samples, samples + n);
  if (buffer.size() == s.bufferSize_) {
    s.filling_ = false;
    ++s.complete_;
    s.changed_.notify_all();
  }
}

}  // namespace capture
