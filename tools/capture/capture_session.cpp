#include "capture_session.h"

#include <chrono>
#include <cstdio>

namespace capture {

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
  verbose_ = verbose;
}

bool CaptureSession::WaitComplete(uint32_t ms) {
  std::unique_lock<std::mutex> guard(lock_);
  return changed_.wait_for(guard, std::chrono::milliseconds(ms),
                           [this] { return complete_ >= wanted_; });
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

std::vector<std::vector<int16_t>> CaptureSession::TakeBuffers() {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<std::vector<int16_t>> done(buffers_.begin(), buffers_.begin() + complete_);
  return done;
}

std::string CaptureSession::ConnectText() {
  std::lock_guard<std::mutex> guard(lock_);
  return connectText_;
}

void VL_STDCALL CaptureSession::OnLog(HostCookie, const char* text) {
  if (Get().verbose_) std::fprintf(stderr, "plug-in: %s\n", text);
}

void VL_STDCALL CaptureSession::OnConnect(HostCookie, int32_t status, const char* text) {
  CaptureSession& s = Get();
  std::lock_guard<std::mutex> guard(s.lock_);
  s.connectText_ = text ? text : "";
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
  s.buffers_.emplace_back();
  s.buffers_.back().reserve(s.bufferSize_);
  s.filling_ = true;
}

void VL_STDCALL CaptureSession::OnData(HostCookie, const int16_t* samples, uint32_t byteCount) {
  CaptureSession& s = Get();
  std::lock_guard<std::mutex> guard(s.lock_);
  s.samples_ += byteCount / 2;
  if (!s.filling_) return;
  std::vector<int16_t>& buffer = s.buffers_.back();
  size_t room = s.bufferSize_ - buffer.size();
  size_t n = byteCount / 2 < room ? byteCount / 2 : room;
  buffer.insert(buffer.end(), samples, samples + n);
  if (buffer.size() == s.bufferSize_) {
    s.filling_ = false;
    ++s.complete_;
    s.changed_.notify_all();
  }
}

}  // namespace capture
