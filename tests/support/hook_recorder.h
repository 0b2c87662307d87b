// Records what the plug-in hands the host through its hooks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host_interface/plugin_api.h"

namespace testing_support {

struct HostEvent {
  enum Kind { kLog, kConnect, kData, kTrigger } kind;
  std::string text;              // log text or connect text
  int32_t status = 0;            // connect status
  std::vector<int16_t> samples;  // data run
  uint32_t byteCount = 0;
};

class HookRecorder {
 public:
  static constexpr HostCookie kCookie = 0x5EED;

  using SetCallbacksFn = void(VL_STDCALL*)(HostCookie, LogHookFn, ConnectHookFn, DataHookFn,
                                           TriggerHookFn);
  // Installs the recorder's hooks through SetCallbacks (the linked export,
  // or one resolved from a loaded library) and forgets what it logged.
  static void Install(SetCallbacksFn setCallbacks = ::SetCallbacks);
  static void Clear();
  static std::vector<std::string> Logs();
  // A copy, safe to take while the receive thread still calls hooks.
  static std::vector<HostEvent> Events();
  static void WaitFor(bool (*done)(const std::vector<HostEvent>&), uint32_t timeoutMs);
  static bool sawWrongCookie;

  static void VL_STDCALL OnLog(HostCookie cookie, const char* text);
  static void VL_STDCALL OnConnect(HostCookie cookie, int32_t status, const char* text);
  static void VL_STDCALL OnData(HostCookie cookie, const int16_t* samples, uint32_t byteCount);
  static void VL_STDCALL OnTrigger(HostCookie cookie);
};

}  // namespace testing_support
