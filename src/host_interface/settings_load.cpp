// Loading the settings file. The user edits it by hand, so each member is
// read on its own: one that is missing, out of range or of the wrong kind
// reads as its default, and every other member still applies.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "host_interface/api.h"
#include "host_interface/device_tables.h"
#include "host_interface/host_hooks.h"
#include "host_interface/settings.h"
#include "host_interface/settings_file.h"

// Json::Reader is the document parser this file format was made with;
// JsonCpp marks it deprecated in favour of its builder interface.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <json/reader.h>
#include <json/value.h>

namespace voltlink {

namespace {

// The member as asInt reads it (null 0, true 1, reals cut toward zero). One
// that is absent, of another kind or beyond 32 bits is `fallback`.
int32_t IntMember(const Json::Value& object, const char* key, int32_t fallback) {
  if (!object.isObject()) return fallback;
  const Json::Value value = object.get(key, fallback);
  return value.isConvertibleTo(Json::intValue) ? value.asInt() : fallback;
}

// The member as asDouble reads it, stored as single precision. A value
// single precision cannot hold counts as wrong: it would come back from the
// next save as a number the parser refuses, costing the whole file.
float GainMember(const Json::Value& object, const char* key, float fallback) {
  if (!object.isObject()) return fallback;
  const Json::Value value = object.get(key, fallback);
  if (!value.isConvertibleTo(Json::realValue)) return fallback;
  const double gain = value.asDouble();
  if (std::fabs(gain) > std::numeric_limits<float>::max()) return fallback;
  return static_cast<float>(gain);
}

// Element 0 of "Calibration", or null when there is none of the right kind.
Json::Value CalibrationEntry(const Json::Value& root) {
  if (!root.isObject()) return Json::Value();
  const Json::Value& list = root["Calibration"];
  if (!list.isArray()) return Json::Value();
  return list[0];
}

// The whole integer is compared, so 258 is not taken for the byte 2.
template <typename T, size_t N>
bool InTable(const T (&table)[N], int32_t value) {
  return std::find(std::begin(table), std::end(table), value) != std::end(table);
}

bool ParseDocument(const std::string& text, Json::Value& root) {
  try {
    Json::Reader reader;
    return reader.parse(text, root);
  } catch (const std::exception&) {
    // Nesting deeper than the parser allows: as unusable as a syntax error.
    return false;
  }
}

void ApplyMembers(const Json::Value& root, ScopeSettings& settings) {
  settings.channelFlags[0] = 1;
  // The device has one sensitivity, one sampling period and one coupling:
  // whatever the file holds for them, that one is loaded.
  settings.sensitivityIndex[0] = 0;
  settings.samplingPeriodIndex = 0;

  const int32_t mode = IntMember(root, "TriggerMode", kModeAuto);
  settings.triggerMode = static_cast<uint8_t>(InTable(kTriggerModes, mode) ? mode : kModeAuto);
  const int32_t type = IntMember(root, "TriggerType", kRising);
  settings.triggerType = static_cast<uint8_t>(InTable(kTriggerTypes, type) ? type : kRising);
  const int32_t level = IntMember(root, "TriggerLevel", 0);
  settings.triggerLevel = static_cast<uint32_t>(level) + 100u > 200u ? 0 : level;
  settings.couplingType[0] = kCouplingTypes[0];
  const int32_t size = IntMember(root, "BufferSize", kBufferSizes[0]);
  settings.bufferSize = InTable(kBufferSizes, size) ? size : kBufferSizes[0];

  const Json::Value calibration = CalibrationEntry(root);
  calibrationOffset = IntMember(calibration, "Offset", 0);
  calibrationGain = GainMember(calibration, "Gain", 1.0f);
  comPortNumber = IntMember(root, "ComPortNumber", 1);
  calibrationLoaded = true;
}

}  // namespace

int32_t LoadSettingsText(const std::string& text, ScopeSettings* settings) {
  AttachChannelArrays(settings);
  settings->triggerSource = 0;
  Json::Value root;
  if (!ParseDocument(text, root)) return ApplyDefaultSettings(settings);
  ApplyMembers(root, *settings);
  return 0;
}

}  // namespace voltlink

#pragma GCC diagnostic pop

namespace voltlink::api {

int32_t GetWavedeckSettings(ScopeSettings* settings) {
  ForwardLog("GetWavedeckSettings");
  if (!settings) return -1;
  const std::string path = SettingsFilePath();
  if (path.empty()) {
    ForwardLog("Could not get .cfg file path, using default settings");
    return ApplyDefaultSettings(settings);
  }
  // A file that cannot be opened reads as empty text, which does not parse.
  return LoadSettingsText(ReadTextFile(path), settings);
}

}  // namespace voltlink::api
