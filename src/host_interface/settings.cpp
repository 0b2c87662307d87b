// Until the settings file lands, loading applies the defaults.
#include "host_interface/settings.h"

#include "host_interface/api.h"
#include "host_interface/device_tables.h"
#include "host_interface/host_hooks.h"

namespace voltlink {

int32_t comPortNumber = 3;
int32_t calibrationOffset = 0;
float calibrationGain = 0.0f;
bool calibrationLoaded = false;

namespace {
uint8_t channelFlags[1] = {0};
int32_t sensitivityIndices[1] = {0};
uint8_t couplingTypes[1] = {0};
}  // namespace

std::string SettingsFilePath() { return {}; }

int32_t ApplyDefaultSettings(ScopeSettings* settings) {
  ForwardLog("GetDefaultSettings");
  settings->channelFlags = channelFlags;
  settings->sensitivityIndex = sensitivityIndices;
  settings->couplingType = couplingTypes;
  channelFlags[0] = 1;
  sensitivityIndices[0] = 0;
  couplingTypes[0] = kCouplingTypes[0];
  settings->samplingPeriodIndex = 0;
  settings->triggerMode = kTriggerModes[0];
  settings->triggerType = 0;
  settings->triggerLevel = 0;
  settings->auxParam = 50;
  settings->triggerSource = 0;
  settings->bufferSize = kBufferSizes[0];
  calibrationOffset = 0;
  calibrationGain = 1.0f;
  calibrationLoaded = true;
  return 0;
}

}  // namespace voltlink

namespace voltlink::api {

int32_t GetWavedeckSettings(ScopeSettings* settings) {
  ForwardLog("GetWavedeckSettings");
  if (!settings) return -1;
  return ApplyDefaultSettings(settings);
}

int32_t SaveWavedeckSettings(ScopeSettings*) { return -1; }

int32_t GetCalibration(int32_t channel, int32_t sensitivityIndex, int32_t* offset, float* gain) {
  ForwardLog("GetCalibration");
  if (channel != 0) return -1;
  if (sensitivityIndex != 0) return -2;
  if (!calibrationLoaded) {
    ScopeSettings scratch{};
    api::GetWavedeckSettings(&scratch);
  }
  if (offset) *offset = calibrationOffset;
  if (gain) *gain = calibrationGain;
  return 0;
}

int32_t StoreCalibration(int32_t channel, int32_t sensitivityIndex, int32_t offset, float gain) {
  if (channel != 0 || sensitivityIndex != 0) return -1;
  calibrationOffset = offset;
  calibrationGain = gain;
  return 0;
}

}  // namespace voltlink::api
