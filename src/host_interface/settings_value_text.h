// A settings file's names and values as the log's lines show them: as the
// file writes them, cut when long, so a line names what the user typed and
// still fits the host's log.
#pragma once

#include <json/value.h>

#include <string>

namespace voltlink {

// A value as the file holds it, short enough for a log line, with its kind
// where the text alone would mislead: "50" (text), [3] (array).
std::string DescribeValue(const Json::Value& value);

// A member's name quoted and escaped as in the file, cut when long.
std::string ShownName(const std::string& name);

}  // namespace voltlink
