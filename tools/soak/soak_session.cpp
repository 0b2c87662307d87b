/*
 * Feeds the plug-in's data and trigger hooks into one ramp checker. The hooks are static, so they
 * reach their state through the single session in Get(). One mutex guards the checker, and Start
 * swaps in a new one, so call it before streaming.
 */
#include "soak_session.h"

#include <thread>

namespace soak {

SoakSession& SoakSession::Get() {
  static SoakSession session;
  return session;
}

void SoakSession::Start(uint32_t rampModulus, uint32_t bufferSize, int stallMs, int stallEveryMs) {
  std::lock_guard<std::mutex> guard(lock_);
  checker_ = RampChecker(rampModulus, bufferSize);
  stall_ = std::chrono::milliseconds(stallMs);
  stallEvery_ = std::chrono::milliseconds(stallEveryMs);
  // Counting from here puts the first stall at least stallEveryMs after Start.
  lastStall_ = Clock::now();
  stalls_ = 0;
}

StreamCounts SoakSession::Counts() {
  std::lock_guard<std::mutex> guard(lock_);
  // The copy is made before the guard releases the lock, so the counts belong together.
  return checker_.Counts();
}

bool SoakSession::Clean() {
  std::lock_guard<std::mutex> guard(lock_);
  return checker_.Clean();
}

uint64_t SoakSession::Stalls() {
  std::lock_guard<std::mutex> guard(lock_);
  return stalls_;
}

std::string SoakSession::ConnectText() {
  std::lock_guard<std::mutex> guard(lock_);
  return connectText_;
}

void VL_STDCALL SoakSession::OnLog(HostCookie, const char*) {}

void VL_STDCALL SoakSession::OnConnect(HostCookie, int32_t, const char* text) {
  SoakSession& s = Get();
  std::lock_guard<std::mutex> guard(s.lock_);
  // Building a std::string from null is undefined, so null becomes empty text.
  s.connectText_ = text ? text : "";
}

void VL_STDCALL SoakSession::OnData(HostCookie, const int16_t* samples, uint32_t byteCount) {
  SoakSession& s = Get();
  {
    std::lock_guard<std::mutex> guard(s.lock_);
    s.checker_.OnData(samples, byteCount);
  }
  // The guard's scope must end first: MaybeStall takes the same non-recursive mutex.
  s.MaybeStall();
}

void VL_STDCALL SoakSession::OnTrigger(HostCookie) {
  SoakSession& s = Get();
  std::lock_guard<std::mutex> guard(s.lock_);
  s.checker_.OnTrigger();
}

// Blocks the receive thread itself, outside the lock, so the main thread's
// readings go on while the plug-in is held up.
void SoakSession::MaybeStall() {
  if (stall_.count() == 0) return;
  Clock::time_point now = Clock::now();
  if (now - lastStall_ < stallEvery_) return;
  std::this_thread::sleep_for(stall_);
  std::lock_guard<std::mutex> guard(lock_);
  // Timed from the stall's end: 500 ms stalls every 2000 ms start at least 2500 ms apart.
  lastStall_ = Clock::now();
  ++stalls_;
}

}  // namespace soak
