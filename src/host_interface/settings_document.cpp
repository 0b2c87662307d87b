#include "host_interface/settings_document.h"

// Json::Reader is the document parser this file format was made with;
// JsonCpp marks it deprecated in favour of its builder interface.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <json/reader.h>

#include <memory>

namespace voltlink {

namespace {

// What Notepad puts before "UTF-8 with BOM" text.
constexpr char kUtf8Mark[] = "\xEF\xBB\xBF";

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
// Nesting deeper than the parser allows throws: as unusable as a syntax error.
bool ParseStrictly(const std::string& text, Json::Value& root, std::string* error) {
  try {
    Json::Reader reader;
    if (reader.parse(text, root, false)) return true;
    *error = OneLine(reader.getFormattedErrorMessages());
  } catch (const Json::Exception& e) {
    *error = e.what();
  }
  return false;
}

// The same reading as Json::Reader's (comments allowed, any value at the
// root, text after it ignored) but for JsonCpp's own allowance of trailing
// commas: a text this takes that the strict reading refused differs from
// JSON only by such commas.
bool ParseAllowingTrailingCommas(const std::string& text, Json::Value& root) {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  builder["allowComments"] = true;
  builder["allowTrailingCommas"] = true;
  builder["strictRoot"] = false;
  builder["allowDroppedNullPlaceholders"] = false;
  builder["allowNumericKeys"] = false;
  builder["allowSingleQuotes"] = false;
  builder["failIfExtra"] = false;
  builder["allowSpecialFloats"] = false;
  builder["skipBom"] = false;
  try {
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    return reader->parse(text.data(), text.data() + text.size(), &root, nullptr);
  } catch (const Json::Exception&) {
    return false;
  }
}

}  // namespace

SettingsDocument ReadSettingsDocument(std::string text) {
  SettingsDocument document;
  if (LooksLikeUtf16(text)) {
    document.kind = SettingsDocument::kUtf16;
    return document;
  }
  if (text.compare(0, 3, kUtf8Mark) == 0) text.erase(0, 3);
  if (Blank(text)) return document;
  document.kind = SettingsDocument::kParsed;
  if (ParseStrictly(text, document.root, &document.error)) return document;
  document.root = Json::Value();
  if (ParseAllowingTrailingCommas(text, document.root)) {
    document.trailingComma = true;
    document.error.clear();
    return document;
  }
  document.root = Json::Value();
  document.kind = SettingsDocument::kNotJson;
  return document;
}

bool SaveWouldLoseText(const SettingsDocument& document) {
  switch (document.kind) {
    case SettingsDocument::kBlank: return false;
    case SettingsDocument::kUtf16:
    case SettingsDocument::kNotJson: return true;
    case SettingsDocument::kParsed: break;
  }
  // A null root is a text of comments alone, which a save drops from any file.
  return !document.root.isObject() && !document.root.isNull();
}

}  // namespace voltlink

#pragma GCC diagnostic pop
