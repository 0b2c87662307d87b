// What the device tests share: the plug-in's hooks pointed at the recorder,
// the scope's connection state, and waiting for and reading the log lines.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "hook_recorder.h"
#include "host_checks.h"
#include "host_interface/plugin_api.h"
#include "scope/scope_device.h"

namespace device_test {

using testing_support::CountLogs;
using testing_support::HookRecorder;
using testing_support::HostEvent;
using testing_support::LogsFrom;
using testing_support::TimeMs;
using testing_support::WaitForLog;
using testing_support::WaitUntil;

inline voltlink::BusPirateScope& Scope() { return *voltlink::BusPirateScope::Instance(); }

inline std::vector<std::string> Logs() { return HookRecorder::Logs(); }

inline std::vector<HostEvent> ConnectEvents() {
  std::vector<HostEvent> out;
  for (const HostEvent& e : HookRecorder::Events())
    if (e.kind == HostEvent::kConnect) out.push_back(e);
  return out;
}

using testing_support::kExitLines;
using testing_support::kReadErrorLines;

}  // namespace device_test
