// Saving the settings file. The file is rewritten whole from the host's
// record and the plug-in-wide values, so a hand-edited file loses its
// comments and its "TriggerMode"; members the plug-in does not use (a
// misspelt one, say) are the user's to fix, and stay.
#include "host_interface/api.h"
#include "host_interface/host_hooks.h"
#include "host_interface/settings.h"
#include "host_interface/settings_file.h"
#include "host_interface/settings_members.h"

// Json::StyledWriter gives the file its layout; JsonCpp marks it deprecated
// in favour of its builder interface, whose layout differs.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

namespace voltlink {

namespace {

// The members of the file's old text that the plug-in does not use; none
// when that text is no JSON object.
Json::Value UnusedMembers(std::string oldText) {
  Json::Value kept(Json::objectValue);
  if (oldText.compare(0, 3, "\xEF\xBB\xBF") == 0) oldText.erase(0, 3);
  Json::Value old;
  try {
    // Comments are not kept: a member's comment would come back elsewhere.
    if (!Json::Reader().parse(oldText, old, false) || !old.isObject()) return kept;
  } catch (const Json::Exception&) {
    return kept;
  }
  for (const std::string& name : old.getMemberNames())
    if (!IsKnownMember(name)) kept[name] = old[name];
  return kept;
}

}  // namespace

std::string RenderSettings(const ScopeSettings& settings, const std::string& oldText) {
  Json::Value entry(Json::objectValue);
  entry["Offset"] = Json::Value(Json::Int(calibrationOffset));
  entry["Gain"] = Json::Value(static_cast<double>(calibrationGain));

  Json::Value root = UnusedMembers(oldText);
  root[member::kSensitivity] = Json::Value(Json::UInt(settings.sensitivityIndex[0]));
  root[member::kSamplingPeriod] = Json::Value(Json::UInt(settings.samplingPeriodIndex));
  root[member::kTriggerType] = Json::Value(Json::Int(settings.triggerType));
  root[member::kTriggerLevel] = Json::Value(Json::Int(settings.triggerLevel));
  root[member::kCouplingType] = Json::Value(Json::Int(settings.couplingType[0]));
  root[member::kBufferSize] = Json::Value(Json::UInt(settings.bufferSize));
  root[member::kComPortNumber] = Json::Value(Json::Int(comPortNumber));
  root[member::kIoPin] = Json::Value(Json::Int(ioPin));
  root[member::kProtocol] = Json::Value(ProtocolName(deviceProtocol));
  root[member::kCalibration] = Json::Value(Json::arrayValue);
  root[member::kCalibration].append(entry);

  Json::StyledWriter writer;
  return writer.write(root);
}

}  // namespace voltlink

#pragma GCC diagnostic pop

namespace voltlink::api {

int32_t SaveWavedeckSettings(ScopeSettings* settings) {
  if (!settings || !settings->sensitivityIndex || !settings->couplingType) return -1;
  const std::string path = SettingsFilePath();
  if (path.empty()) {
    ForwardLog("Could not get .cfg file path to store settings");
    return -1;
  }
  const FileText old = ReadTextFile(path, kSettingsFileLimit);
  const std::string text = RenderSettings(*settings, old.status == FileText::kRead ? old.text : "");
  const SaveOutcome outcome = SaveTextFile(path, text);
  if (!outcome.saved) {
    ForwardLog(("Could not write settings file " + path + ": " + outcome.problem).c_str());
    return -1;
  }
  return 0;
}

}  // namespace voltlink::api
