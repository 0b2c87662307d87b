// Members of the wrong kind or beyond 32 bits, and roots that are not
// objects: each such member reads as its default, the rest still applies.
#include <string>

#include "load_case.h"

namespace settings_testing {
namespace {

// Every member valid and none at its default, so a member that falls back
// shows, and so does any other member that failed to apply.
const char* const kGood[][2] = {
    {"TriggerMode", "3"},
    {"TriggerType", "1"},
    {"TriggerLevel", "40"},
    {"BufferSize", "4096"},
    {"ComPortNumber", "9"},
    {"Calibration", R"([{"Offset": 5, "Gain": 2.5}])"},
};

void GoodValues(Loaded& e) {
  e.mode = 3;
  e.type = 1;
  e.level = 40;
  e.bufferSize = 4096;
  e.comPort = 9;
  e.offset = 5;
  e.gain = 2.5f;
}

// The good file with one member's value replaced by `value`.
std::string GoodFileWith(const std::string& key, const std::string& value) {
  std::string text = "{";
  for (const auto& member : kGood) {
    if (text.size() > 1) text += ",\n";
    text += std::string("\"") + member[0] + "\": " + (key == member[0] ? value : member[1]);
  }
  return text + "}";
}

struct BadMember {
  const char* name;
  const char* key;
  const char* value;
  Adjust fallback;  // what reads as default instead of its good value
};

void PrintTo(const BadMember& c, std::ostream* out) { *out << c.name; }

class BadRootTest : public LoadFileTest {};
class BadMemberFileTest : public SettingsTest, public ::testing::WithParamInterface<BadMember> {};

const auto kMode = [](Loaded& e) { e.mode = 2; };
const auto kLevel = [](Loaded& e) { e.level = 0; };
const auto kSize = [](Loaded& e) { e.bufferSize = 1024; };
const auto kPort = [](Loaded& e) { e.comPort = 1; };
const auto kType = [](Loaded& e) { e.type = 0; };
const auto kOffset = [](Loaded& e) { e.offset = 0; };
const auto kGain = [](Loaded& e) { e.gain = 1.0f; };
const auto kCalibration = [](Loaded& e) { e.offset = 0; e.gain = 1.0f; };

const BadMember kBadMembers[] = {
    {"ModeText", "TriggerMode", R"("3")", kMode},
    {"ModeArray", "TriggerMode", "[3]", kMode},
    {"ModeObject", "TriggerMode", R"({"v": 3})", kMode},
    {"ModeBeyond32BitsUnsigned", "TriggerMode", "4294967299", kMode},
    {"ModeBeyondInt32", "TriggerMode", "2147483651", kMode},
    {"ModeRealBeyondInt32", "TriggerMode", "1e10", kMode},
    {"TypeText", "TriggerType", R"("1")", kType},
    {"LevelText", "TriggerLevel", R"("40")", kLevel},
    {"LevelBelowInt32", "TriggerLevel", "-2147483689", kLevel},
    {"LevelArray", "TriggerLevel", "[40]", kLevel},
    {"SizeText", "BufferSize", R"("4096")", kSize},
    {"SizeNotCutTo32Bits", "BufferSize", "4294971392", kSize},
    {"PortText", "ComPortNumber", R"("9")", kPort},
    {"PortObject", "ComPortNumber", "{}", kPort},
    {"PortNotCutTo32Bits", "ComPortNumber", "4294967305", kPort},
    {"PortHugeReal", "ComPortNumber", "-1e300", kPort},
    {"CalibrationObject", "Calibration", R"({"Offset": 5, "Gain": 2.5})", kCalibration},
    {"CalibrationText", "Calibration", R"("5")", kCalibration},
    {"CalibrationElementNumber", "Calibration", "[5]", kCalibration},
    {"CalibrationElementArray", "Calibration", "[[5, 2.5]]", kCalibration},
    {"OffsetText", "Calibration", R"([{"Offset": "5", "Gain": 2.5}])", kOffset},
    {"OffsetBeyond32Bits", "Calibration", R"([{"Offset": 4294967301, "Gain": 2.5}])", kOffset},
    {"GainText", "Calibration", R"([{"Offset": 5, "Gain": "2.5"}])", kGain},
    {"GainArray", "Calibration", R"([{"Offset": 5, "Gain": [2.5]}])", kGain},
    {"GainBeyondSinglePrecision", "Calibration", R"([{"Offset": 5, "Gain": -1e39}])", kGain},
};

TEST_P(BadMemberFileTest, ReadsAsDefaultAndTheRestApplies) {
  const BadMember& c = GetParam();
  WriteCfg(GoodFileWith(c.key, c.value));
  ASSERT_EQ(::GetWavedeckSettings(&settings_), 0);
  Loaded expected;
  GoodValues(expected);
  c.fallback(expected);
  ExpectLoaded(settings_, expected);
  EXPECT_EQ(Logs(), std::vector<std::string>{"GetWavedeckSettings"});
}

INSTANTIATE_TEST_SUITE_P(
    Member, BadMemberFileTest, ::testing::ValuesIn(kBadMembers),
    [](const ::testing::TestParamInfo<BadMember>& info) { return std::string(info.param.name); });

// A root that cannot hold members reads like an empty object.
TEST_P(BadRootTest, ReadsLikeEmptyObject) { LoadAndCheck(); }

std::string DeeperThanTheParserAllows() { return std::string(5000, '[') + std::string(5000, ']'); }
const std::string kDeep = DeeperThanTheParserAllows();

const LoadCase kRoots[] = {
    {"Array", R"([{"ComPortNumber": 9}])", nullptr},
    {"Number", "42", nullptr},
    {"Text", R"("ComPortNumber")", nullptr},
    {"True", "true", nullptr},
    {"NestedTooDeep", kDeep.c_str(), Defaulted},
};

INSTANTIATE_TEST_SUITE_P(Root, BadRootTest, ::testing::ValuesIn(kRoots), CaseName());

}  // namespace
}  // namespace settings_testing
