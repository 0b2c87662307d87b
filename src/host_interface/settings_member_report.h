// What the log says of a settings file's members beyond their values: those
// the plug-in does not read (and the known one each may misspell), and those
// written more than once, of which the parser kept only the last.
#pragma once

#include <json/value.h>

#include <string>

namespace voltlink {

// The known member `name` most likely misspells: the same but for case,
// one it begins or that begins it (four characters at least), or one a
// small edit away; empty when none is close.
std::string CloseKnownMember(const std::string& name);

// One line per top-level member of `root` that is not known, those with a
// known member they may mean first (five lines; then one says how many
// more), naming the file at `path`.
void ReportUnusedMembers(const Json::Value& root, const std::string& path);

// One line per top-level member the file's `text` writes more than once
// (the parser kept only the last, `root`'s): how often, and the value used.
void ReportRepeatedMembers(const std::string& text, const Json::Value& root,
                           const std::string& path);

}  // namespace voltlink
