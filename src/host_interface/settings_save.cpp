// Saving the settings file. The file is rewritten whole from the host's
// record and the plug-in-wide values, so a hand-edited file loses its
// comments, its other members and its "TriggerMode".
#include "host_interface/api.h"
#include "host_interface/host_hooks.h"
#include "host_interface/settings.h"
#include "host_interface/settings_file.h"
#include "host_interface/settings_members.h"

// Json::StyledWriter gives the file its layout; JsonCpp marks it deprecated
// in favour of its builder interface, whose layout differs.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <json/value.h>
#include <json/writer.h>

namespace voltlink {

std::string RenderSettings(const ScopeSettings& settings) {
  Json::Value entry(Json::objectValue);
  entry["Offset"] = Json::Value(Json::Int(calibrationOffset));
  entry["Gain"] = Json::Value(static_cast<double>(calibrationGain));

  Json::Value root(Json::objectValue);
  root["Sensitivity"] = Json::Value(Json::UInt(settings.sensitivityIndex[0]));
  root["SamplingPeriod"] = Json::Value(Json::UInt(settings.samplingPeriodIndex));
  root["TriggerType"] = Json::Value(Json::Int(settings.triggerType));
  root["TriggerLevel"] = Json::Value(Json::Int(settings.triggerLevel));
  root["CouplingType"] = Json::Value(Json::Int(settings.couplingType[0]));
  root["BufferSize"] = Json::Value(Json::UInt(settings.bufferSize));
  root["ComPortNumber"] = Json::Value(Json::Int(comPortNumber));
  root["IoPin"] = Json::Value(Json::Int(ioPin));
  root["Protocol"] = Json::Value(ProtocolName(deviceProtocol));
  root["Calibration"] = Json::Value(Json::arrayValue);
  root["Calibration"].append(entry);

  Json::StyledWriter writer;
  return writer.write(root);
}

}  // namespace voltlink

#pragma GCC diagnostic pop

namespace voltlink::api {

int32_t SaveWavedeckSettings(ScopeSettings* settings) {
  if (!settings || !settings->sensitivityIndex || !settings->couplingType) return -1;
  const std::string text = RenderSettings(*settings);
  const std::string path = SettingsFilePath();
  if (path.empty()) {
    ForwardLog("Could not get .cfg file path to store settings");
    return -1;
  }
  const SaveOutcome outcome = SaveTextFile(path, text);
  if (!outcome.saved) {
    ForwardLog(("Could not write settings file " + path + ": " + outcome.problem).c_str());
    return -1;
  }
  return 0;
}

}  // namespace voltlink::api
