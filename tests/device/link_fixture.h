// What the device tests share: the plug-in's hooks pointed at the recorder,
// the scope's connection state, and waiting for and reading the log lines.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "hook_recorder.h"
#include "host_interface/plugin_api.h"
#include "scope/scope_device.h"

namespace device_test {

using testing_support::HookRecorder;
using testing_support::HostEvent;

inline voltlink::BusPirateScope& Scope() { return *voltlink::BusPirateScope::Instance(); }

inline std::vector<std::string> Logs() { return HookRecorder::Logs(); }

inline int CountLogs(const std::string& line) {
  int n = 0;
  for (const std::string& l : Logs()) n += l == line;
  return n;
}

// The log lines from the first `line` on; empty when it never came.
inline std::vector<std::string> LogsFrom(const std::string& line) {
  std::vector<std::string> logs = Logs();
  for (size_t i = 0; i < logs.size(); ++i)
    if (logs[i] == line) return {logs.begin() + i, logs.end()};
  return {};
}

// Waits until `line` has been logged `times` times.
inline bool WaitForLog(const std::string& line, int timeoutMs, int times = 1) {
  for (int waited = 0; waited <= timeoutMs; waited += 5) {
    if (CountLogs(line) >= times) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

inline std::vector<HostEvent> ConnectEvents() {
  std::vector<HostEvent> out;
  for (const HostEvent& e : HookRecorder::Events())
    if (e.kind == HostEvent::kConnect) out.push_back(e);
  return out;
}

// Milliseconds `body` took.
template <typename Body>
double TimeMs(Body&& body) {
  auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

inline const std::vector<std::string> kExitLines = {"Writing exit bitbang mode cmd", "    done",
                                                    "RX thread exit"};
inline const std::vector<std::string> kReadErrorLines = {
    "ReadFile error, RX thread exit", "Writing exit bitbang mode cmd", "    done"};

}  // namespace device_test
