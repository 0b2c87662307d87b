// The settings file's text as one JSON document, read the same way for the
// load (which applies it) and for a save (which keeps what the plug-in
// does not use, and a copy of what it could not read).
#pragma once

#include <json/value.h>

#include <string>

namespace voltlink {

struct SettingsDocument {
  enum Kind {
    kBlank,    // nothing but white space
    kUtf16,    // Notepad's "Unicode", which the parser cannot read
    kNotJson,  // not one JSON document
    kParsed,   // `root` holds it
  };
  Kind kind = kBlank;
  Json::Value root;
  std::string error;  // the parser's reason, on one line, when kNotJson
  // A comma before a closing "}" or "]", which JSON forbids and Notepad
  // users often leave; the document is read as if it were not there.
  bool trailingComma = false;
};

// Reads `text` (a UTF-8 mark before it is skipped); comments are allowed
// and not kept.
SettingsDocument ReadSettingsDocument(std::string text);

// True when a save over this text would lose something the user wrote: the
// plug-in could not read it, or it holds no object whose members a save
// could carry over.
bool SaveWouldLoseText(const SettingsDocument& document);

}  // namespace voltlink
