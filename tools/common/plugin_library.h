// The plug-in as the host application sees it: a library loaded by path and
// its exports looked up by name.
#pragma once

#include <string>

#include "host_interface/plugin_api.h"

namespace capture {

struct PluginLibrary {
  int32_t(VL_STDCALL* Connect)();
  int32_t(VL_STDCALL* Disconnect)();
  int32_t(VL_STDCALL* GetCalibration)(int32_t, int32_t, int32_t*, float*);
  void(VL_STDCALL* GetDeviceCapabilities)(const DeviceCapabilities**);
  void(VL_STDCALL* GetWavedeckInterfaceDescription)(InterfaceDescription*);
  int32_t(VL_STDCALL* GetWavedeckSettings)(ScopeSettings*);
  int32_t(VL_STDCALL* ManualTrigger)();
  int32_t(VL_STDCALL* Run)(uint32_t);
  int32_t(VL_STDCALL* SetBufferSize)(uint32_t);
  void(VL_STDCALL* SetCallbacks)(HostCookie, LogHookFn, ConnectHookFn, DataHookFn, TriggerHookFn);
  int32_t(VL_STDCALL* SetTriggerLevel)(int32_t);
  int32_t(VL_STDCALL* SetTriggerMode)(uint32_t);
  int32_t(VL_STDCALL* SetTriggerSource)(int32_t, uint32_t);
  void* module;  // the loaded library, for UnloadPlugin
};

// Loads the library and resolves the exports the capture needs. False with
// `error` set when the library or one export is missing.
bool LoadPlugin(const std::string& path, PluginLibrary& plugin, std::string& error);

// Unloads a library LoadPlugin loaded (after Disconnect: no thread of it runs).
void UnloadPlugin(PluginLibrary& plugin);

// The plug-in's file name beside the running program.
std::string DefaultPluginPath();

}  // namespace capture
