// The implementations behind the exports. main.cpp wraps each in a guard so
// that no exception reaches the host.
#pragma once

#include "host_interface/plugin_api.h"

namespace voltlink::api {

void SetCallbacks(HostCookie cookie, LogHookFn lpLog, ConnectHookFn lpConnect, DataHookFn lpData,
                  TriggerHookFn lpTrigger);
int32_t ShowSettings();
int32_t SomeFunction(const char* text);

void GetWavedeckInterfaceDescription(InterfaceDescription* out);
void GetDeviceCapabilities(const DeviceCapabilities** out);
int32_t SetSensitivity(int32_t channel, int32_t index);
int32_t SetSamplingPeriod(int32_t index);
int32_t SetCouplingType(int32_t channel, int32_t index);

int32_t Connect();
int32_t Disconnect();
int32_t Run(uint32_t value);
int32_t ManualTrigger();
int32_t SetTriggerMode(uint32_t index);
int32_t SetTriggerLevel(int32_t level);
int32_t SetTriggerSource(int32_t source, uint32_t index);
int32_t SetBufferSize(uint32_t index);

int32_t GetWavedeckSettings(ScopeSettings* settings);
int32_t SaveWavedeckSettings(ScopeSettings* settings);
int32_t GetCalibration(int32_t channel, int32_t sensitivityIndex, int32_t* offset, float* gain);
int32_t StoreCalibration(int32_t channel, int32_t sensitivityIndex, int32_t offset, float gain);

// Results for a scope that cannot be allocated.
inline constexpr int32_t kNoScope = -1;

}  // namespace voltlink::api
