// The plug-in-wide values and the defaults that stand in for a missing or
// unusable settings file.
#include "host_interface/settings.h"

#include "host_interface/device_tables.h"
#include "host_interface/host_hooks.h"

namespace voltlink {

int32_t calibrationOffset = 0;
float calibrationGain = 0.0f;
bool calibrationLoaded = false;

namespace {
// The host's record points into these; they live as long as the library.
uint8_t channelFlags[1] = {0};
int32_t sensitivityIndices[1] = {0};
uint8_t couplingTypes[1] = {0};
}  // namespace

void AttachChannelArrays(ScopeSettings* settings) {
  settings->channelFlags = channelFlags;
  settings->sensitivityIndex = sensitivityIndices;
  settings->couplingType = couplingTypes;
}

int32_t ApplyDefaultSettings(ScopeSettings* settings) {
  ForwardLog("GetDefaultSettings");
  AttachChannelArrays(settings);
  channelFlags[0] = 1;
  sensitivityIndices[0] = 0;
  couplingTypes[0] = kCouplingTypes[0];
  settings->samplingPeriodIndex = 0;
  settings->triggerMode = ToByte(TriggerMode::Auto);
  settings->triggerType = ToByte(TriggerEdge::Rising);
  settings->triggerLevel = 0;
  settings->auxParam = 50;
  settings->triggerSource = 0;
  settings->bufferSize = kBufferSizes[0];
  // The COM port is left alone: without a file there is nothing better than
  // the port already in use.
  calibrationOffset = 0;
  calibrationGain = 1.0f;
  calibrationLoaded = true;
  ioPin = 0;
  deviceProtocol = session::ProtocolChoice::Auto;
  return 0;
}

}  // namespace voltlink
