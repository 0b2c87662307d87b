// Saving the settings file. The file is rewritten whole from the host's
// record and the plug-in-wide values, so a hand-edited file loses its
// comments and its "TriggerMode"; members the plug-in does not use (a
// misspelt one, say) are the user's to fix, and stay.
#include <cstring>

#include "host_interface/api.h"
#include "host_interface/host_hooks.h"
#include "host_interface/settings.h"
#include "host_interface/settings_document.h"
#include "host_interface/settings_file.h"
#include "host_interface/settings_members.h"
#include "platform/platform.h"

// Json::StyledWriter gives the file its layout; JsonCpp marks it deprecated
// in favour of its builder interface, whose layout differs.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <json/value.h>
#include <json/writer.h>

namespace voltlink {

namespace {

// The members of the file's old text that the plug-in does not use; none
// when that text is no JSON object. Comments are not kept: a member's
// comment would come back elsewhere.
Json::Value UnusedMembers(const std::string& oldText) {
  Json::Value kept(Json::objectValue);
  const SettingsDocument old = ReadSettingsDocument(oldText);
  if (old.kind != SettingsDocument::kParsed || !old.root.isObject()) return kept;
  for (const std::string& name : old.root.getMemberNames())
    if (!IsKnownMember(name)) kept[name] = old.root[name];
  return kept;
}

// Whether replacing the file would lose text the plug-in has read but
// could not use: not JSON, UTF-16, or no settings object.
bool SaveWouldLose(const FileText& old) {
  switch (old.status) {
    case FileText::kMissing:
    case FileText::kUnreadable: return false;  // not replaced: see SaveWavedeckSettings
    case FileText::kRead: return SaveWouldLoseText(ReadSettingsDocument(old.text));
    case FileText::kTooLarge: return true;
  }
  return true;
}

std::string FileName(const std::string& path) {
  const size_t cut = path.find_last_of(platform::DirectorySeparators());
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Before a save replaces the file: what it holds that the plug-in could
// not read is kept beside it. Empty when the save may go on, else why not.
// A read-only file is not replaced, so it needs no copy; one whose text
// cannot be read at all cannot be kept, so it is not replaced either.
std::string KeepWhatCouldNotBeRead(const std::string& path, const FileText& old) {
  if (platform::IsReadOnlyFile(path.c_str())) return {};
  if (old.status == FileText::kUnreadable)
    return std::string("its old text cannot be read (") + std::strerror(old.error) +
           "), so it is not rewritten";
  if (!SaveWouldLose(old)) return {};
  const KeptCopy copy = KeepCopyBeside(path);
  if (!copy.kept) return copy.problem;
  ForwardLog(("Settings file " + path +
              " could not be read, so before this save replaces it, it is kept beside it as " +
              FileName(copy.path))
                 .c_str());
  return {};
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
  const auto refuse = [&path](const std::string& problem) {
    ForwardLog(("Could not write settings file " + path + ": " + problem).c_str());
    return -1;
  };
  const std::string notKept = KeepWhatCouldNotBeRead(path, old);
  if (!notKept.empty()) return refuse(notKept);
  const SaveOutcome outcome = SaveTextFile(path, text);
  if (!outcome.saved) return refuse(outcome.problem);
  return 0;
}

}  // namespace voltlink::api
