// What the host application sees: the exported functions, declared over the
// records and hook types they exchange (host_records/host_records.h).
#pragma once

#include <cstdint>

#include "host_records/host_records.h"
#include "platform/abi.h"

extern "C" {

VL_EXPORT int32_t VL_STDCALL Connect(void);
VL_EXPORT int32_t VL_STDCALL Disconnect(void);
VL_EXPORT int32_t VL_STDCALL GetCalibration(int32_t channel, int32_t sensitivityIndex,
                                            int32_t* offset, float* gain);
VL_EXPORT void VL_STDCALL GetDeviceCapabilities(const DeviceCapabilities** out);
VL_EXPORT void VL_STDCALL GetWavedeckInterfaceDescription(InterfaceDescription* out);
VL_EXPORT int32_t VL_STDCALL GetWavedeckSettings(ScopeSettings* settings);
VL_EXPORT int32_t VL_STDCALL ManualTrigger(void);
VL_EXPORT int32_t VL_STDCALL Run(uint32_t value);
VL_EXPORT int32_t VL_STDCALL SaveWavedeckSettings(ScopeSettings* settings);
VL_EXPORT int32_t VL_STDCALL SetBufferSize(uint32_t index);
VL_EXPORT void VL_STDCALL SetCallbacks(HostCookie cookie, LogHookFn lpLog, ConnectHookFn lpConnect,
                                       DataHookFn lpData, TriggerHookFn lpTrigger);
VL_EXPORT int32_t VL_STDCALL SetCouplingType(int32_t channel, int32_t index);
VL_EXPORT int32_t VL_STDCALL SetSamplingPeriod(int32_t index);
VL_EXPORT int32_t VL_STDCALL SetSensitivity(int32_t channel, int32_t index);
VL_EXPORT int32_t VL_STDCALL SetTriggerLevel(int32_t level);
VL_EXPORT int32_t VL_STDCALL SetTriggerMode(uint32_t index);
VL_EXPORT int32_t VL_STDCALL SetTriggerSource(int32_t source, uint32_t index);
VL_EXPORT int32_t VL_STDCALL ShowSettings(uint32_t ignored);
VL_EXPORT int32_t VL_CDECL SomeFunction(const char* text);
VL_EXPORT int32_t VL_STDCALL StoreCalibration(int32_t channel, int32_t sensitivityIndex,
                                              int32_t offset, float gain);

}  // extern "C"
