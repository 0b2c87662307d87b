#include "voltlink_dll.h"

#include <cstdio>
#include <cstdlib>

namespace {
template <typename Fn>
void Resolve(HMODULE module, Fn& fn, const char* name) {
  fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  if (!fn) {
    std::fprintf(stderr, "export %s missing\n", name);
    std::abort();
  }
}
}  // namespace

VoltlinkDll& Dll(const char* path) {
  static VoltlinkDll dll;
  if (dll.module) return dll;
  dll.module = LoadLibraryA(path);
  if (!dll.module) {
    std::fprintf(stderr, "LoadLibrary(%s) failed: %lu\n", path, GetLastError());
    std::abort();
  }
#define VL_RESOLVE(name) Resolve(dll.module, dll.name, #name)
  VL_RESOLVE(Connect);
  VL_RESOLVE(Disconnect);
  VL_RESOLVE(GetCalibration);
  VL_RESOLVE(GetDeviceCapabilities);
  VL_RESOLVE(GetWavedeckInterfaceDescription);
  VL_RESOLVE(GetWavedeckSettings);
  VL_RESOLVE(ManualTrigger);
  VL_RESOLVE(Run);
  VL_RESOLVE(SaveWavedeckSettings);
  VL_RESOLVE(SetBufferSize);
  VL_RESOLVE(SetCallbacks);
  VL_RESOLVE(SetCouplingType);
  VL_RESOLVE(SetSamplingPeriod);
  VL_RESOLVE(SetSensitivity);
  VL_RESOLVE(SetTriggerLevel);
  VL_RESOLVE(SetTriggerMode);
  VL_RESOLVE(SetTriggerSource);
  VL_RESOLVE(ShowSettings);
  VL_RESOLVE(SomeFunction);
  VL_RESOLVE(StoreCalibration);
#undef VL_RESOLVE
  return dll;
}

FARPROC Export(const char* name) { return GetProcAddress(Dll().module, name); }
