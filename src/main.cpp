// The library's exports. Each one only guards the boundary and forwards:
// nothing thrown inside the plug-in may unwind into the host.
#include "host_interface/api.h"
#include "host_interface/plugin_api.h"
#include "waveform/waveform.h"

namespace voltlink {
// The built-in signal generator's component list ("none", "DC offset",
// "Sinus", "Square", "Noise"). It is built by static initialisation at load,
// with no side effect; no export uses it.
extern const waveform::Generator signalGenerator;
const waveform::Generator signalGenerator = waveform::basic_generator();
}  // namespace voltlink

namespace {

template <typename R, typename Body>
R Guarded(R onFailure, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return onFailure;
  }
}

template <typename Body>
void Guarded(Body&& body) noexcept {
  try {
    body();
  } catch (...) {
  }
}

}  // namespace

namespace api = voltlink::api;

extern "C" {

int32_t VL_STDCALL Connect(void) {
  return Guarded(1, [] { return api::Connect(); });
}

int32_t VL_STDCALL Disconnect(void) {
  return Guarded(0, [] { return api::Disconnect(); });
}

int32_t VL_STDCALL GetCalibration(int32_t channel, int32_t sensitivityIndex, int32_t* offset,
                                  float* gain) {
  return Guarded(-1, [&] { return api::GetCalibration(channel, sensitivityIndex, offset, gain); });
}

void VL_STDCALL GetDeviceCapabilities(const DeviceCapabilities** out) {
  Guarded([&] { api::GetDeviceCapabilities(out); });
}

void VL_STDCALL GetWavedeckInterfaceDescription(InterfaceDescription* out) {
  Guarded([&] { api::GetWavedeckInterfaceDescription(out); });
}

int32_t VL_STDCALL GetWavedeckSettings(ScopeSettings* settings) {
  return Guarded(-1, [&] { return api::GetWavedeckSettings(settings); });
}

int32_t VL_STDCALL ManualTrigger(void) {
  return Guarded(-1, [] { return api::ManualTrigger(); });
}

int32_t VL_STDCALL Run(uint32_t value) {
  return Guarded(-1, [&] { return api::Run(value); });
}

int32_t VL_STDCALL SaveWavedeckSettings(ScopeSettings* settings) {
  return Guarded(-1, [&] { return api::SaveWavedeckSettings(settings); });
}

int32_t VL_STDCALL SetBufferSize(uint32_t index) {
  return Guarded(-1, [&] { return api::SetBufferSize(index); });
}

void VL_STDCALL SetCallbacks(HostCookie cookie, LogHookFn lpLog, ConnectHookFn lpConnect,
                             DataHookFn lpData, TriggerHookFn lpTrigger) {
  Guarded([&] { api::SetCallbacks(cookie, lpLog, lpConnect, lpData, lpTrigger); });
}

int32_t VL_STDCALL SetCouplingType(int32_t channel, int32_t index) {
  return Guarded(-1, [&] { return api::SetCouplingType(channel, index); });
}

int32_t VL_STDCALL SetSamplingPeriod(int32_t index) {
  return Guarded(-1, [&] { return api::SetSamplingPeriod(index); });
}

int32_t VL_STDCALL SetSensitivity(int32_t channel, int32_t index) {
  return Guarded(-1, [&] { return api::SetSensitivity(channel, index); });
}

int32_t VL_STDCALL SetTriggerLevel(int32_t level) {
  return Guarded(-1, [&] { return api::SetTriggerLevel(level); });
}

int32_t VL_STDCALL SetTriggerMode(uint32_t index) {
  return Guarded(-1, [&] { return api::SetTriggerMode(index); });
}

int32_t VL_STDCALL SetTriggerSource(int32_t source, uint32_t index) {
  return Guarded(-1, [&] { return api::SetTriggerSource(source, index); });
}

int32_t VL_STDCALL ShowSettings(uint32_t) {
  return Guarded(0, [] { return api::ShowSettings(); });
}

int32_t VL_CDECL SomeFunction(const char* text) {
  return Guarded(0, [&] { return api::SomeFunction(text); });
}

int32_t VL_STDCALL StoreCalibration(int32_t channel, int32_t sensitivityIndex, int32_t offset,
                                    float gain) {
  return Guarded(-1,
                 [&] { return api::StoreCalibration(channel, sensitivityIndex, offset, gain); });
}

}  // extern "C"
