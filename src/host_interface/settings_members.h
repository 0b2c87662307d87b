// Reading the settings file's members one by one. The user edits the file by
// hand, so a member that is of the wrong kind, out of range or not in its
// table reads as its default, says so in the log, and the rest still applies.
#pragma once

#include <json/value.h>

#include <string>

#include "host_interface/plugin_api.h"
#include "session/device_session.h"

namespace voltlink {

// Fills the record and the plug-in-wide values from a parsed document; a
// root that is not an object reads like an empty one.
void ApplyMembers(const Json::Value& root, ScopeSettings& settings);

// The name the settings file gives a protocol ("auto", "bitbang", "binary").
const char* ProtocolName(session::ProtocolChoice choice);

// A value as the file holds it, short enough for a log line, with its kind
// where the text alone would mislead: "50" (text), [3] (array).
std::string DescribeValue(const Json::Value& value);

}  // namespace voltlink
