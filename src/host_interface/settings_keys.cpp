#include "host_interface/settings_keys.h"

#include <json/reader.h>

#include <memory>

namespace voltlink {
namespace {

// Where the comment starting at `i` ends (the index of its last character),
// or npos when `i` starts none.
size_t CommentEnd(const std::string& text, size_t i) {
  if (text.compare(i, 2, "//") == 0) {
    size_t end = text.find('\n', i);
    return end == std::string::npos ? text.size() - 1 : end;
  }
  if (text.compare(i, 2, "/*") == 0) {
    size_t end = text.find("*/", i + 2);
    return end == std::string::npos ? text.size() - 1 : end + 1;
  }
  return std::string::npos;
}

// Where the string starting at `i` (a quote) ends: its closing quote.
size_t StringEnd(const std::string& text, size_t i) {
  size_t end = i + 1;
  while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
  return end;
}

// A quoted name with its escapes read as the parser reads them.
std::string Unquoted(const std::string& quoted) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  if (!reader->parse(quoted.data(), quoted.data() + quoted.size(), &value, nullptr) ||
      !value.isString())
    return quoted;
  return value.asString();
}

}  // namespace

std::vector<std::string> TopLevelKeys(const std::string& text) {
  std::vector<std::string> keys;
  int depth = 0;
  bool keyNext = false;  // at depth 1, the next string names a member
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (size_t end = CommentEnd(text, i); end != std::string::npos) {
      i = end;
    } else if (c == '"') {
      const size_t end = StringEnd(text, i);
      if (end >= text.size()) break;
      if (depth == 1 && keyNext) keys.push_back(Unquoted(text.substr(i, end - i + 1)));
      keyNext = false;
      i = end;
    } else if (c == '{' || c == '[') {
      if (depth == 0 && c == '[') return {};
      keyNext = ++depth == 1;
    } else if (c == '}' || c == ']') {
      if (--depth <= 0) break;
    } else if (c == ',' && depth == 1) {
      keyNext = true;
    }
  }
  return keys;
}

}  // namespace voltlink
