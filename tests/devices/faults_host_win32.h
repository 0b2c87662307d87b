// The host's side of the fault cases: what the hooks recorded, waits on
// it, and the device emulator's log that tests/devices/run_wine_device.sh keeps.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "emulator_log.h"
#include "hook_recorder.h"
#include "host_checks.h"
#include "voltlink_dll.h"

namespace faults {

using testing_support::CountLogs;
using testing_support::HookRecorder;
using testing_support::HostEvent;
using testing_support::TimeMs;
using testing_support::WaitForLog;
using testing_support::WaitUntil;

inline std::vector<std::string> Logs() { return HookRecorder::Logs(); }

// The connection hook's calls, as "status text".
inline std::vector<std::string> ConnectCalls() {
  std::vector<std::string> calls;
  for (const HostEvent& e : HookRecorder::Events())
    if (e.kind == HostEvent::kConnect) calls.push_back(std::to_string(e.status) + " " + e.text);
  return calls;
}

inline size_t Samples() { return testing_support::SamplesDelivered(); }
using testing_support::ReadWholeFile;
using testing_support::WaitForMoreSamples;

// The emulator the wrapper started, and the one it plugs in after the
// first has exited (its log beside the first one's).
struct Device {
  std::string port;  // "\\.\COMn"
  std::string log;
  std::string replugLog;

  // False when the case is run outside the wrapper.
  bool FromEnvironment() {
    const char* com = std::getenv("VOLTLINK_TEST_COM");
    const char* path = std::getenv("VOLTLINK_TEST_DEVICE_LOG");
    if (!com || !path) return false;
    port = std::string("\\\\.\\COM") + com;
    log = path;
    replugLog = log.substr(0, log.rfind("device.log")) + "device2.log";
    return true;
  }
  // Every byte the device was sent, in order.
  std::string Received() const { return testing_support::ReceivedBytes(ReadWholeFile(log)); }
  std::string ReplugReceived() const {
    return testing_support::ReceivedBytes(ReadWholeFile(replugLog));
  }
  bool LogHas(const std::string& text) const {
    return ReadWholeFile(log).find(text) != std::string::npos;
  }
  bool WaitForLog(const std::string& text, int timeoutMs) const {
    return WaitUntil([&] { return LogHas(text); }, timeoutMs);
  }
  // Waits until the plugged-in device has received `bytes` as its last ones
  // (the wire may still carry them when Disconnect has returned).
  bool WaitForReplugToEndWith(const std::string& bytes, int timeoutMs) const {
    return WaitUntil(
        [&] {
          const std::string got = ReplugReceived();
          return got.size() >= bytes.size() &&
                 got.compare(got.size() - bytes.size(), bytes.size(), bytes) == 0;
        },
        timeoutMs);
  }
  // Waits until the first emulator has exited and its successor is linked.
  bool WaitForReplug(int timeoutMs) const {
    return WaitUntil([&] { return ReadWholeFile(replugLog).find("start ") != std::string::npos; },
                     timeoutMs);
  }
};

}  // namespace faults
