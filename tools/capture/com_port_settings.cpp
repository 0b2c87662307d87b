#include "com_port_settings.h"

#include <json/reader.h>
#include <json/writer.h>

#include <cctype>
#include <memory>

namespace capture {

int ComNumberOf(const std::string& device) {
  std::string name = device;
  if (name.rfind("\\\\.\\", 0) == 0) name.erase(0, 4);
  if (name.size() < 4 || name.size() > 7) return 0;
  for (size_t i = 0; i < 3; ++i)
    if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i]) return 0;
  int number = 0;
  for (size_t i = 3; i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return 0;
    number = number * 10 + (name[i] - '0');
  }
  return number >= 1 && number <= 255 ? number : 0;
}

std::string WithComPort(const std::string& cfg, bool exists, int number, std::string& error) {
  Json::Value root(Json::objectValue);
  if (exists) {
    // Read as the plug-in reads it: comments allowed, a byte-order mark skipped.
    const size_t start = cfg.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string why;
    if (!reader->parse(cfg.data() + start, cfg.data() + cfg.size(), &root, &why) ||
        !root.isObject()) {
      error = why.empty() ? "it holds no { ... } object" : "it is not valid JSON: " + why;
      return {};
    }
  }
  root["ComPortNumber"] = number;
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "   ";
  return Json::writeString(writer, root) + "\n";
}

}  // namespace capture
