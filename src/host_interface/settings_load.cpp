// Loading the settings file. A file that cannot be used as a whole (not
// JSON, not UTF-8, not a settings file at all) gives the defaults, and the
// log says why before "GetDefaultSettings"; within a usable file each
// member stands on its own (settings_members.cpp).
#include <cstring>
#include <new>
#include <utility>

#include "host_interface/api.h"
#include "host_interface/host_hooks.h"
#include "host_interface/settings.h"
#include "host_interface/settings_document.h"
#include "host_interface/settings_file.h"
#include "host_interface/settings_member_report.h"
#include "host_interface/settings_members.h"
#include "host_interface/settings_value_text.h"

namespace voltlink {

namespace {

void FileLog(const std::string& path, const std::string& problem) {
  ForwardLog(("Settings file " + path + " " + problem).c_str());
}

int32_t LoadSettingsFile(ScopeSettings* settings) {
  const std::string path = SettingsFilePath();
  if (path.empty()) {
    ForwardLog("Could not get .cfg file path, using default settings");
    return ApplyDefaultSettings(settings);
  }
  const FileText file = ReadTextFile(path, kSettingsFileLimit);
  switch (file.status) {
    case FileText::kRead: return LoadSettingsText(path, file.text, settings);
    case FileText::kTooLarge:
      FileLog(path, "is larger than " + std::to_string(kSettingsFileLimit >> 20) +
                        " MiB, so it is not read (a settings file is under 1 KB): check that it "
                        "is the right file");
      break;
    case FileText::kUnreadable:
      FileLog(path, std::string("could not be read (") + std::strerror(file.error) + ")");
      break;
    case FileText::kMissing:  // no file is no mistake: the defaults are meant for it
      break;
  }
  return ApplyDefaultSettings(settings);
}

}  // namespace

int32_t LoadSettingsText(const std::string& path, std::string text, ScopeSettings* settings) {
  AttachChannelArrays(settings);
  settings->triggerSource = 0;
  const SettingsDocument document = ReadSettingsDocument(text);
  switch (document.kind) {
    case SettingsDocument::kUtf16:
      FileLog(path,
              "is saved as UTF-16 (Notepad's \"Unicode\"), so none of it applies: save it "
              "as UTF-8");
      return ApplyDefaultSettings(settings);
    case SettingsDocument::kBlank: FileLog(path, "is empty"); return ApplyDefaultSettings(settings);
    case SettingsDocument::kNotJson:
      FileLog(path, "is not valid JSON, so none of it applies: " + document.error);
      return ApplyDefaultSettings(settings);
    case SettingsDocument::kParsed: break;
  }
  if (document.trailingComma)
    FileLog(path,
            "has a comma before a closing } or ], which JSON does not allow; it is read as if "
            "the comma were not there, and the next save leaves it out");
  const Json::Value& root = document.root;
  if (!root.isObject() && !root.isNull())
    FileLog(path, "holds " + DescribeValue(root) + ", not an object, so none of its members apply");
  ApplyMembers(root, *settings);
  ReportUnusedMembers(root, path);
  ReportRepeatedMembers(text, root, path);
  return 0;
}

}  // namespace voltlink

namespace voltlink::api {

// Whatever goes wrong, the host's record is filled: with the file's values
// or with the defaults, never left as the host passed it.
int32_t GetWavedeckSettings(ScopeSettings* settings) {
  ForwardLog("GetWavedeckSettings");
  if (!settings) return -1;
  try {
    return LoadSettingsFile(settings);
  } catch (const std::bad_alloc&) {
    ForwardLog("Settings could not be loaded: out of memory");
  } catch (...) {
    ForwardLog("Settings could not be loaded: unexpected error");
  }
  return ApplyDefaultSettings(settings);
}

}  // namespace voltlink::api
