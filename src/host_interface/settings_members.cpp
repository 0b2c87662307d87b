#include "host_interface/settings_members.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "host_interface/device_tables.h"
#include "host_interface/host_hooks.h"
#include "host_interface/settings.h"
#include "host_interface/settings_value_text.h"

namespace voltlink {

namespace {

// The one index each of the device's one-choice lists has.
constexpr int32_t kOnlyIndex[1] = {0};

void ReportFallback(const std::string& member, const Json::Value& found, const std::string& why,
                    const std::string& used) {
  ForwardLog(
      ("Settings: " + member + " is " + DescribeValue(found) + ", " + why + "; using " + used)
          .c_str());
}

std::string Quoted(const char* key) { return std::string("\"") + key + "\""; }

// The member as asInt reads it (null 0, true 1, reals cut toward zero). One
// that is absent is `fallback`; one of another kind or beyond 32 bits too,
// and says so.
int32_t IntMember(const Json::Value& object, const char* key, const std::string& label,
                  int32_t fallback) {
  if (!object.isObject() || !object.isMember(key)) return fallback;
  const Json::Value& value = object[key];
  if (value.isConvertibleTo(Json::intValue)) return value.asInt();
  ReportFallback(label, value, value.isNumeric() ? "not a 32-bit integer" : "not an integer",
                 std::to_string(fallback));
  return fallback;
}

template <typename T, size_t N>
std::string Choices(const T (&table)[N]) {
  if (N == 1) return "not " + std::to_string(table[0]);
  std::string text = "not one of ";
  for (size_t i = 0; i < N; ++i) text += (i ? ", " : "") + std::to_string(table[i]);
  return text;
}

// The whole integer is compared, so 258 is not taken for the byte 2.
template <typename T, size_t N>
int32_t TableMember(const Json::Value& root, const char* key, const T (&table)[N],
                    int32_t fallback) {
  const int32_t value = IntMember(root, key, Quoted(key), fallback);
  if (std::find(std::begin(table), std::end(table), value) != std::end(table)) return value;
  ReportFallback(Quoted(key), root[key], Choices(table), std::to_string(fallback));
  return fallback;
}

int32_t LevelMember(const Json::Value& root) {
  const int32_t level = IntMember(root, member::kTriggerLevel, Quoted(member::kTriggerLevel), 0);
  // The range test of the format: value + 100, taken as unsigned, above 200.
  if (static_cast<uint32_t>(level) + 100u <= 200u) return level;
  ReportFallback(Quoted(member::kTriggerLevel), root[member::kTriggerLevel], "not within -100..100",
                 "0");
  return 0;
}

// The member as asDouble reads it, stored as single precision. A value
// single precision cannot hold counts as wrong: it would come back from the
// next save as a number the parser refuses, costing the whole file.
float GainMember(const Json::Value& entry) {
  const char* const label = "\"Gain\" in \"Calibration\"";
  if (!entry.isObject() || !entry.isMember("Gain")) return 1.0f;
  const Json::Value& value = entry["Gain"];
  if (!value.isConvertibleTo(Json::realValue)) {
    ReportFallback(label, value, "not a number", "1.0");
    return 1.0f;
  }
  const double gain = value.asDouble();
  if (std::fabs(gain) > std::numeric_limits<float>::max()) {
    ReportFallback(label, value, "beyond single precision", "1.0");
    return 1.0f;
  }
  return static_cast<float>(gain);
}

// The IO pin a Bus Pirate 5/5XL/6 is read on; the v3/v4 have one input.
int32_t IoPinMember(const Json::Value& root) {
  constexpr int32_t kLowest = 0, kHighest = 7;
  const int32_t pin = IntMember(root, member::kIoPin, Quoted(member::kIoPin), kLowest);
  if (pin >= kLowest && pin <= kHighest) return pin;
  ReportFallback(Quoted(member::kIoPin), root[member::kIoPin], "not within 0..7", "0");
  return kLowest;
}

// The protocols by the names the file gives them, the default first.
struct NamedProtocol {
  const char* name;
  session::ProtocolChoice choice;
};
constexpr NamedProtocol kProtocolNames[] = {{"auto", session::ProtocolChoice::Auto},
                                            {"bitbang", session::ProtocolChoice::Bitbang},
                                            {"binary", session::ProtocolChoice::Binary}};

session::ProtocolChoice ProtocolMember(const Json::Value& root) {
  if (!root.isObject() || !root.isMember(member::kProtocol)) return kProtocolNames[0].choice;
  const Json::Value& value = root[member::kProtocol];
  std::string choices = "not one of ";
  for (const NamedProtocol& p : kProtocolNames) {
    if (value.isString() && value.asString() == p.name) return p.choice;
    choices += std::string(&p == kProtocolNames ? "" : ", ") + "\"" + p.name + "\"";
  }
  ReportFallback(Quoted(member::kProtocol), value, choices,
                 std::string("\"") + kProtocolNames[0].name + "\"");
  return kProtocolNames[0].choice;
}

// Element 0 of "Calibration"; null (the defaults) when there is none of the
// right kind. A missing member, null or an empty array is no mistake.
Json::Value CalibrationEntry(const Json::Value& root) {
  const char* const used = "Offset 0 and Gain 1.0";
  if (!root.isObject() || !root.isMember(member::kCalibration)) return Json::Value();
  const Json::Value& list = root[member::kCalibration];
  if (list.isNull()) return Json::Value();
  if (!list.isArray()) {
    ReportFallback("\"Calibration\"", list, "not an array holding one object", used);
    return Json::Value();
  }
  const Json::Value& entry = list[0];
  if (!entry.isNull() && !entry.isObject()) {
    ReportFallback("element 0 of \"Calibration\"", entry, "not an object", used);
    return Json::Value();
  }
  return entry;
}

}  // namespace

const char* ProtocolName(session::ProtocolChoice choice) {
  for (const auto& p : kProtocolNames)
    if (p.choice == choice) return p.name;
  return kProtocolNames[0].name;
}

bool IsKnownMember(const std::string& name) {
  return std::any_of(std::begin(kKnownMembers), std::end(kKnownMembers),
                     [&](const char* known) { return name == known; });
}

void ApplyMembers(const Json::Value& root, ScopeSettings& settings) {
  settings.channelFlags[0] = 1;
  // The device has one sensitivity and one coupling: whatever the file
  // holds for them, that one is loaded.
  settings.sensitivityIndex[0] = TableMember(root, member::kSensitivity, kOnlyIndex, 0);
  settings.samplingPeriodIndex =
      TableMember(root, member::kSamplingPeriod, kSamplingPeriodIndices, 0);
  settings.triggerMode = static_cast<uint8_t>(
      TableMember(root, member::kTriggerMode, kTriggerModes, ToByte(TriggerMode::Auto)));
  settings.triggerType = static_cast<uint8_t>(
      TableMember(root, member::kTriggerType, kTriggerTypes, ToByte(TriggerEdge::Rising)));
  settings.triggerLevel = LevelMember(root);
  settings.couplingType[0] = static_cast<uint8_t>(
      TableMember(root, member::kCouplingType, kCouplingTypes, kCouplingTypes[0]));
  settings.bufferSize = TableMember(root, member::kBufferSize, kBufferSizes, kBufferSizes[0]);

  const Json::Value calibration = CalibrationEntry(root);
  calibrationOffset = IntMember(calibration, "Offset", "\"Offset\" in \"Calibration\"", 0);
  calibrationGain = GainMember(calibration);
  comPortNumber = IntMember(root, member::kComPortNumber, Quoted(member::kComPortNumber), 1);
  ioPin = IoPinMember(root);
  deviceProtocol = ProtocolMember(root);
  calibrationLoaded = true;
}

}  // namespace voltlink
