// The DLL as the host sees it: loaded by name, every export resolved with
// GetProcAddress and called through its exact stdcall (or cdecl) prototype.
#pragma once

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// winspool.h maps this name to DeviceCapabilitiesA; the plug-in has a record of it.
#undef DeviceCapabilities

#include <string>

#include "host_interface/plugin_api.h"

struct VoltlinkDll {
  HMODULE module = nullptr;
  int32_t(__stdcall* Connect)();
  int32_t(__stdcall* Disconnect)();
  int32_t(__stdcall* GetCalibration)(int32_t, int32_t, int32_t*, float*);
  void(__stdcall* GetDeviceCapabilities)(const DeviceCapabilities**);
  void(__stdcall* GetWavedeckInterfaceDescription)(InterfaceDescription*);
  int32_t(__stdcall* GetWavedeckSettings)(ScopeSettings*);
  int32_t(__stdcall* ManualTrigger)();
  int32_t(__stdcall* Run)(uint32_t);
  int32_t(__stdcall* SaveWavedeckSettings)(ScopeSettings*);
  int32_t(__stdcall* SetBufferSize)(uint32_t);
  void(__stdcall* SetCallbacks)(HostCookie, LogHookFn, ConnectHookFn, DataHookFn, TriggerHookFn);
  int32_t(__stdcall* SetCouplingType)(int32_t, int32_t);
  int32_t(__stdcall* SetSamplingPeriod)(int32_t);
  int32_t(__stdcall* SetSensitivity)(int32_t, int32_t);
  int32_t(__stdcall* SetTriggerLevel)(int32_t);
  int32_t(__stdcall* SetTriggerMode)(uint32_t);
  int32_t(__stdcall* SetTriggerSource)(int32_t, uint32_t);
  int32_t(__stdcall* ShowSettings)(uint32_t);
  int32_t(__cdecl* SomeFunction)(const char*);
  int32_t(__stdcall* StoreCalibration)(int32_t, int32_t, int32_t, float);
};

// Loads `path` (default: voltlink.dll beside the test program) once per
// process and resolves every export by its plain name; aborts the test
// program when the library or an export is missing.
VoltlinkDll& Dll(const char* path = "voltlink.dll");

// Resolves one name, plain or decorated; null when absent.
FARPROC Export(const char* name);
