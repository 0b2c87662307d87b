#include "host_interface/settings_value_text.h"

#include <json/writer.h>

namespace voltlink {
namespace {

// Long values (a pasted block of text, a large array) are cut: the line
// only has to show which value it means.
constexpr size_t kShownLength = 40;

}  // namespace

std::string DescribeValue(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  // The parser keeps the file's comments with the values; a log line has
  // no room for them (nor for their line ends).
  builder["commentStyle"] = "None";
  builder["precision"] = 10;
  std::string text = Json::writeString(builder, value);
  if (text.size() > kShownLength) text = text.substr(0, kShownLength) + "...";
  if (value.isString()) return text + " (text)";
  if (value.isArray()) return text + " (array)";
  if (value.isObject()) return text + " (object)";
  return text;
}

std::string ShownName(const std::string& name) {
  std::string quoted = Json::valueToQuotedString(name.c_str());
  if (quoted.size() > kShownLength) quoted = quoted.substr(0, kShownLength) + "...\"";
  return quoted;
}

}  // namespace voltlink
