// Loading the settings file. A file that cannot be used as a whole (not
// JSON, not UTF-8, not a settings file at all) gives the defaults, and the
// log says why before "GetDefaultSettings"; within a usable file each
// member stands on its own (settings_members.cpp).
#include <cstring>
#include <new>

#include "host_interface/api.h"
#include "host_interface/host_hooks.h"
#include "host_interface/settings.h"
#include "host_interface/settings_file.h"
#include "host_interface/settings_members.h"

// Json::Reader is the document parser this file format was made with;
// JsonCpp marks it deprecated in favour of its builder interface.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <json/reader.h>

namespace voltlink {

namespace {

// What Notepad puts before "UTF-8 with BOM" text.
constexpr char kUtf8Mark[] = "\xEF\xBB\xBF";

void FileLog(const std::string& path, const std::string& problem) {
  ForwardLog(("Settings file " + path + " " + problem).c_str());
}

// Notepad's "Unicode" starts with a UTF-16 byte-order mark; other editors
// may leave it out, and then ASCII text shows a zero byte in its first two.
bool LooksLikeUtf16(const std::string& text) {
  if (text.size() < 2) return false;
  const bool mark = text.compare(0, 2, "\xFF\xFE") == 0 || text.compare(0, 2, "\xFE\xFF") == 0;
  return mark || text[0] == '\0' || text[1] == '\0';
}

bool Blank(const std::string& text) {
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// JsonCpp formats each error as "* Line 3, Column 5\n  Missing ...\n": one
// log line holds them all, "Line 3, Column 5: Missing ...".
std::string OneLine(const std::string& formatted) {
  std::string line;
  size_t start = 0;
  while (start < formatted.size()) {
    size_t end = formatted.find('\n', start);
    if (end == std::string::npos) end = formatted.size();
    const std::string part = formatted.substr(start, end - start);
    if (part.compare(0, 2, "* ") == 0) line += (line.empty() ? "" : "; ") + part.substr(2);
    else if (part.compare(0, 2, "  ") == 0) line += ": " + part.substr(2);
    else if (!part.empty()) line += " " + part;
    start = end + 1;
  }
  return line;
}

// False with the parser's reason when the text is not one JSON document.
bool ParseDocument(const std::string& text, Json::Value& root, std::string* error) {
  try {
    Json::Reader reader;
    if (reader.parse(text, root)) return true;
    *error = OneLine(reader.getFormattedErrorMessages());
  } catch (const Json::Exception& e) {
    // Nesting deeper than the parser allows: as unusable as a syntax error.
    *error = e.what();
  }
  return false;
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
  if (LooksLikeUtf16(text)) {
    FileLog(path,
            "is saved as UTF-16 (Notepad's \"Unicode\"), so none of it applies: save it "
            "as UTF-8");
    return ApplyDefaultSettings(settings);
  }
  if (text.compare(0, 3, kUtf8Mark) == 0) text.erase(0, 3);
  if (Blank(text)) {
    FileLog(path, "is empty");
    return ApplyDefaultSettings(settings);
  }
  Json::Value root;
  std::string error;
  if (!ParseDocument(text, root, &error)) {
    FileLog(path, "is not valid JSON, so none of it applies: " + error);
    return ApplyDefaultSettings(settings);
  }
  if (!root.isObject() && !root.isNull())
    FileLog(path, "holds " + DescribeValue(root) + ", not an object, so none of its members apply");
  ApplyMembers(root, *settings);
  ReportUnusedMembers(root, path);
  ReportRepeatedMembers(text, root, path);
  return 0;
}

}  // namespace voltlink

#pragma GCC diagnostic pop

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
