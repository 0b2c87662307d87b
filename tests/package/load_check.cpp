// Loads a voltlink.dll the way the host does, from wherever it was unpacked,
// and prints what a user would first depend on: that it loads, the settings
// it read from the .cfg beside it, and the version Explorer shows.
// Output is one "key=value" per line; exit 1 when the library cannot load.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// winspool.h maps this name to DeviceCapabilitiesA; the plug-in has a record of it.
#undef DeviceCapabilities

#include <cstdint>
#include <cstdio>

#include "host_interface/plugin_api.h"

namespace {

void __stdcall PrintLog(HostCookie, const char* text) { std::printf("log=%s\n", text); }
void __stdcall IgnoreConnect(HostCookie, int32_t, const char*) {}
void __stdcall IgnoreData(HostCookie, const int16_t*, uint32_t) {}
void __stdcall IgnoreTrigger(HostCookie) {}

template <typename Fn>
Fn Resolve(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

void PrintFileVersion(const char* path) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
  static char data[8192];
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  if (size == 0 || size > sizeof data || !GetFileVersionInfoA(path, 0, size, data) ||
      !VerQueryValueA(data, "\\", reinterpret_cast<void**>(&info), &length)) {
    std::printf("version=none\n");
    return;
  }
  std::printf("version=%u.%u.%u.%u\n", unsigned(HIWORD(info->dwFileVersionMS)),
              unsigned(LOWORD(info->dwFileVersionMS)), unsigned(HIWORD(info->dwFileVersionLS)),
              unsigned(LOWORD(info->dwFileVersionLS)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: load_check PATH\\voltlink.dll\n");
    return 2;
  }
  HMODULE module = LoadLibraryA(argv[1]);
  if (!module) {
    std::printf("load=failed error %lu\n", GetLastError());
    return 1;
  }
  std::printf("load=ok\n");
  auto setCallbacks =
      Resolve<void(__stdcall*)(HostCookie, LogHookFn, ConnectHookFn, DataHookFn, TriggerHookFn)>(
          module, "SetCallbacks");
  auto getSettings = Resolve<int32_t(__stdcall*)(ScopeSettings*)>(module, "GetWavedeckSettings");
  auto getCalibration =
      Resolve<int32_t(__stdcall*)(int32_t, int32_t, int32_t*, float*)>(module, "GetCalibration");
  if (!setCallbacks || !getSettings || !getCalibration) {
    std::printf("exports=missing\n");
    return 1;
  }
  setCallbacks(1, PrintLog, IgnoreConnect, IgnoreData, IgnoreTrigger);
  ScopeSettings settings{};
  std::printf("settings_result=%d\n", getSettings(&settings));
  std::printf("TriggerMode=%d\nTriggerType=%d\nTriggerLevel=%d\nBufferSize=%d\n",
              settings.triggerMode, settings.triggerType, settings.triggerLevel,
              settings.bufferSize);
  int32_t offset = 0;
  float gain = 0.0f;
  getCalibration(0, 0, &offset, &gain);
  std::printf("Offset=%d\nGain=%g\n", offset, gain);
  PrintFileVersion(argv[1]);
  std::fflush(stdout);
  return 0;
}
