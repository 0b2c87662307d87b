// Questions tests ask of what the host has received so far, and waits on
// them: the receive thread keeps calling hooks while a test looks.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "hook_recorder.h"
#include "host_records/log_words.h"

namespace testing_support {

// The lines a Disconnect logs when it returns the device to its terminal
// mode, and those of a receive thread that lost its device.
inline const std::vector<std::string> kExitLines = {
    voltlink::words::kExitCommand, voltlink::words::kExitDone, voltlink::words::kRxThreadExit};
inline const std::vector<std::string> kReadErrorLines = {
    voltlink::words::kReadError, voltlink::words::kExitCommand, voltlink::words::kExitDone};

inline int CountLogs(const std::string& line) {
  int n = 0;
  for (const std::string& l : HookRecorder::Logs()) n += l == line;
  return n;
}

// The log lines from the first `line` on; empty when it never came.
inline std::vector<std::string> LogsFrom(const std::string& line) {
  std::vector<std::string> logs = HookRecorder::Logs();
  for (size_t i = 0; i < logs.size(); ++i)
    if (logs[i] == line) return {logs.begin() + i, logs.end()};
  return {};
}

// The log lines that begin with `prefix`, in order.
inline std::vector<std::string> LogsStartingWith(const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& l : HookRecorder::Logs())
    if (l.rfind(prefix, 0) == 0) found.push_back(l);
  return found;
}

// Every sample the host was handed, in order, and how many there are.
inline std::vector<int16_t> DeliveredSamples() {
  std::vector<int16_t> all;
  for (const HostEvent& e : HookRecorder::Events())
    if (e.kind == HostEvent::kData) all.insert(all.end(), e.samples.begin(), e.samples.end());
  return all;
}

inline size_t SamplesDelivered() {
  size_t n = 0;
  for (const HostEvent& e : HookRecorder::Events())
    if (e.kind == HostEvent::kData) n += e.samples.size();
  return n;
}

template <typename Done>
bool WaitUntil(Done done, int timeoutMs) {
  for (int waited = 0; waited <= timeoutMs; waited += 5) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Waits until `line` has been logged `times` times.
inline bool WaitForLog(const std::string& line, int timeoutMs, int times = 1) {
  return WaitUntil([&] { return CountLogs(line) >= times; }, timeoutMs);
}

inline bool WaitForLogStartingWith(const std::string& prefix, int timeoutMs) {
  return WaitUntil([&] { return !LogsStartingWith(prefix).empty(); }, timeoutMs);
}

// Waits until the host holds `count` samples in all. Copying every event is
// costly over a minute of them: look now and then.
inline bool WaitForSamples(size_t count, int timeoutMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (SamplesDelivered() >= count) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
}

// Waits until the host holds `more` samples beyond those it holds now.
inline bool WaitForMoreSamples(size_t more, int timeoutMs) {
  const size_t target = SamplesDelivered() + more;
  return WaitUntil([&] { return SamplesDelivered() >= target; }, timeoutMs);
}

// Milliseconds `body` took.
template <typename Body>
double TimeMs(Body&& body) {
  auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace testing_support
