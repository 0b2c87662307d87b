#include "hook_recorder.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace testing_support {
namespace {
std::mutex lock;
std::vector<HostEvent> events;

void Record(HostCookie cookie, HostEvent event) {
  std::lock_guard<std::mutex> guard(lock);
  if (cookie != HookRecorder::kCookie) HookRecorder::sawWrongCookie = true;
  events.push_back(std::move(event));
}
}  // namespace

bool HookRecorder::sawWrongCookie = false;

void HookRecorder::Install(SetCallbacksFn setCallbacks) {
  setCallbacks(kCookie, OnLog, OnConnect, OnData, OnTrigger);
  Clear();
}

void HookRecorder::Clear() {
  std::lock_guard<std::mutex> guard(lock);
  events.clear();
  sawWrongCookie = false;
}

std::vector<std::string> HookRecorder::Logs() {
  std::lock_guard<std::mutex> guard(lock);
  std::vector<std::string> logs;
  for (const HostEvent& e : events)
    if (e.kind == HostEvent::kLog) logs.push_back(e.text);
  return logs;
}

std::vector<HostEvent> HookRecorder::Events() {
  std::lock_guard<std::mutex> guard(lock);
  return events;
}

void HookRecorder::WaitFor(bool (*done)(const std::vector<HostEvent>&), uint32_t timeoutMs) {
  for (uint32_t waited = 0; waited < timeoutMs; waited += 5) {
    if (done(Events())) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void VL_STDCALL HookRecorder::OnLog(HostCookie cookie, const char* text) {
  Record(cookie, {HostEvent::kLog, text, 0, {}, 0});
}

void VL_STDCALL HookRecorder::OnConnect(HostCookie cookie, int32_t status, const char* text) {
  Record(cookie, {HostEvent::kConnect, text, status, {}, 0});
}

void VL_STDCALL HookRecorder::OnData(HostCookie cookie, const int16_t* samples,
                                     uint32_t byteCount) {
  Record(cookie, {HostEvent::kData, {}, 0, {samples, samples + byteCount / 2}, byteCount});
}

void VL_STDCALL HookRecorder::OnTrigger(HostCookie cookie) {
  Record(cookie, {HostEvent::kTrigger, {}, 0, {}, 0});
}

}  // namespace testing_support
