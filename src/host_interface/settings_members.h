// Reading the settings file's members one by one. The user edits the file by
// hand, so a member that is of the wrong kind, out of range or not in its
// table reads as its default, says so in the log, and the rest still applies.
#pragma once

#include <json/value.h>

#include <string>

#include "host_interface/plugin_api.h"
#include "session/device_session.h"

namespace voltlink {

// The names of the file's top-level members, each spelled once here.
namespace member {
inline constexpr char kBufferSize[] = "BufferSize";
inline constexpr char kCalibration[] = "Calibration";
inline constexpr char kComPortNumber[] = "ComPortNumber";
inline constexpr char kCouplingType[] = "CouplingType";
inline constexpr char kIoPin[] = "IoPin";
inline constexpr char kProtocol[] = "Protocol";
inline constexpr char kSamplingPeriod[] = "SamplingPeriod";
inline constexpr char kSensitivity[] = "Sensitivity";
inline constexpr char kTriggerLevel[] = "TriggerLevel";
inline constexpr char kTriggerMode[] = "TriggerMode";
inline constexpr char kTriggerType[] = "TriggerType";
}  // namespace member

// Every top-level member the plug-in reads. Any other is reported as not
// used (with the known one it may have meant), and a save keeps it.
inline constexpr const char* kKnownMembers[] = {
    member::kBufferSize,     member::kCalibration, member::kComPortNumber, member::kCouplingType,
    member::kSamplingPeriod, member::kSensitivity, member::kTriggerLevel,  member::kTriggerMode,
    member::kTriggerType,    member::kIoPin,       member::kProtocol,
};

bool IsKnownMember(const std::string& name);

// Fills the record and the plug-in-wide values from a parsed document; a
// root that is not an object reads like an empty one.
void ApplyMembers(const Json::Value& root, ScopeSettings& settings);

// The name the settings file gives a protocol ("auto", "bitbang", "binary").
const char* ProtocolName(session::ProtocolChoice choice);

}  // namespace voltlink
