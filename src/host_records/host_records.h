// The records the host and the plug-in exchange: the cookie, the hook types,
// the connect status values, the device description and the settings
// record. Layouts follow the host's 32-bit ABI: every field is one 32-bit
// slot; byte fields use the first byte of their slot.
//
// A room of its own, below both the scope and the host interface: the scope
// holds its parameters in the settings record's layout and reports connect
// status values, the host interface fills and reads the same records, and
// neither has to include the other for that.
#pragma once

#include <cstdint>

#include "platform/abi.h"

extern "C" {

typedef uint32_t HostCookie;
typedef void(VL_STDCALL* LogHookFn)(HostCookie cookie, const char* text);
typedef void(VL_STDCALL* ConnectHookFn)(HostCookie cookie, int32_t status, const char* text);
typedef void(VL_STDCALL* DataHookFn)(HostCookie cookie, const int16_t* samples, uint32_t byteCount);
typedef void(VL_STDCALL* TriggerHookFn)(HostCookie cookie);

// Status values passed to the connect hook.
enum { kConnectFailed = 0, kConnectConnected = 2 };

struct InterfaceDescription {
  int32_t word1;
  int32_t word2;
};

struct ValueListF {
  int32_t count;
  const float* values;
};
struct ValueListU8 {
  int32_t count;
  const uint8_t* values;
};
struct ValueListI32 {
  int32_t count;
  const int32_t* values;
};

struct DeviceCapabilities {
  int32_t channelCount;
  int32_t capWord1;
  ValueListF sensitivities;
  ValueListF samplingPeriods;
  ValueListU8 triggerModes;
  ValueListU8 triggerTypes;
  ValueListU8 couplingTypes;
  ValueListI32 bufferSizes;
};

struct ScopeSettings {
  int32_t channelCount;
  uint8_t* channelFlags;
  int32_t* sensitivityIndex;
  int32_t samplingPeriodIndex;
  uint8_t triggerMode;
  int32_t triggerSource;
  uint8_t triggerType;
  int32_t triggerLevel;
  int32_t auxParam;
  uint8_t* couplingType;
  int32_t bufferSize;
};

#if VL_HOST_ABI
static_assert(sizeof(ScopeSettings) == 44, "ScopeSettings is eleven 32-bit slots");
static_assert(sizeof(DeviceCapabilities) == 56, "DeviceCapabilities layout");
#endif

}  // extern "C"
