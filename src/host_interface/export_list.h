// Every function the library exports, once, in ordinal order. The
// declarations, the implementations' declarations (api.h), the guarded
// definitions, the loaders' table of function pointers and the DLL's
// voltlink.def (written by the build) are all expanded from this list, so an
// export is added, changed or removed here and nowhere else.
//
// A row is X(ret, conv, name, argBytes, params, args, onFailure):
//   conv       STDCALL or CDECL (pasted onto VL_, never expanded on its own);
//   argBytes   what the arguments take on the 32-bit host's stack: the "@N"
//              of a stdcall export's second name, and what its ret pops;
//   params     the parameter list with names; args forwards them;
//   onFailure  what the export answers when something inside it throws
//              (empty for void exports).
// Ordinals follow from the order: a stdcall export is exported as "name" and
// as "name@argBytes", at two consecutive ordinals; the cdecl one by its plain
// name only.
#pragma once

// clang-format off
#define VOLTLINK_EXPORTS(X)                                                                        \
  X(int32_t, STDCALL, Connect, 0, (void), (), 1)                                                   \
  X(int32_t, STDCALL, Disconnect, 0, (void), (), 0)                                                \
  X(int32_t, STDCALL, GetCalibration, 16,                                                          \
    (int32_t channel, int32_t sensitivityIndex, int32_t* offset, float* gain),                     \
    (channel, sensitivityIndex, offset, gain), -1)                                                 \
  X(void, STDCALL, GetDeviceCapabilities, 4, (const DeviceCapabilities** out), (out), )            \
  X(void, STDCALL, GetWavedeckInterfaceDescription, 4, (InterfaceDescription* out), (out), )       \
  X(int32_t, STDCALL, GetWavedeckSettings, 4, (ScopeSettings* settings), (settings), -1)           \
  X(int32_t, STDCALL, ManualTrigger, 0, (void), (), -1)                                            \
  X(int32_t, STDCALL, Run, 4, (uint32_t value), (value), -1)                                       \
  X(int32_t, STDCALL, SaveWavedeckSettings, 4, (ScopeSettings* settings), (settings), -1)          \
  X(int32_t, STDCALL, SetBufferSize, 4, (uint32_t index), (index), -1)                             \
  X(void, STDCALL, SetCallbacks, 20,                                                               \
    (HostCookie cookie, LogHookFn lpLog, ConnectHookFn lpConnect, DataHookFn lpData,               \
     TriggerHookFn lpTrigger),                                                                     \
    (cookie, lpLog, lpConnect, lpData, lpTrigger), )                                               \
  X(int32_t, STDCALL, SetCouplingType, 8, (int32_t channel, int32_t index), (channel, index), -1)  \
  X(int32_t, STDCALL, SetSamplingPeriod, 4, (int32_t index), (index), -1)                          \
  X(int32_t, STDCALL, SetSensitivity, 8, (int32_t channel, int32_t index), (channel, index), -1)   \
  X(int32_t, STDCALL, SetTriggerLevel, 4, (int32_t level), (level), -1)                            \
  X(int32_t, STDCALL, SetTriggerMode, 4, (uint32_t index), (index), -1)                            \
  X(int32_t, STDCALL, SetTriggerSource, 8, (int32_t source, uint32_t index), (source, index), -1)  \
  /* The host passes a value the plug-in has no use for. */                                        \
  X(int32_t, STDCALL, ShowSettings, 4, (uint32_t ignored), (ignored), 0)                           \
  X(int32_t, CDECL, SomeFunction, 4, (const char* text), (text), 0)                                \
  X(int32_t, STDCALL, StoreCalibration, 16,                                                        \
    (int32_t channel, int32_t sensitivityIndex, int32_t offset, float gain),                       \
    (channel, sensitivityIndex, offset, gain), -1)
// clang-format on
