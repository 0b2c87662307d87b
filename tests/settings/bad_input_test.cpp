// Members of the wrong kind or beyond 32 bits, and roots that are not
// objects: each such member reads as its default, the rest still applies.
#include <string>

#include "load_case.h"

namespace settings_testing {
namespace {

// Every member valid and none at its default, so a member that falls back
// shows, and so does any other member that failed to apply.
const char* const kGood[][2] = {
    {"TriggerMode", "3"},   {"TriggerType", "1"},
    {"TriggerLevel", "40"}, {"BufferSize", "4096"},
    {"ComPortNumber", "9"}, {"Calibration", R"([{"Offset": 5, "Gain": 2.5}])"},
    {"IoPin", "6"},         {"Protocol", R"("binary")"},
};

// Mirrors kGood member for member, with Protocol as its enum value and Calibration split into its
// two fields. Change both together: a value altered in one place alone fails the cases that do not
// replace that member.
void GoodValues(Loaded& e) {
  e.mode = 3;
  e.type = 1;
  e.level = 40;
  e.bufferSize = 4096;
  e.comPort = 9;
  e.offset = 5;
  e.gain = 2.5f;
  e.ioPin = 6;
  e.protocol = voltlink::session::ProtocolChoice::Binary;
}

// The good file with one member's value replaced by `value`.
std::string GoodFileWith(const std::string& key, const std::string& value) {
  std::string text = "{";
  for (const auto& member : kGood) {
    if (text.size() > 1) text += ",\n";
    // The value is pasted in as raw JSON, so text has to bring its own quotes and can carry a
    // comment. A key that is not in kGood replaces nothing and would leave the whole file good.
    text += std::string("\"") + member[0] + "\": " + (key == member[0] ? value : member[1]);
  }
  return text + "}";
}

// One broken member and its two visible effects: the default that replaces its good value and the
// log line that reports it. The default is written twice, in fallback as a value and in line as
// text, and the two have to agree.
struct BadMember {
  const char* name;
  const char* key;
  const char* value;
  Adjust fallback;   // what reads as default instead of its good value
  const char* line;  // what the log says of it, after "Settings: "
};

void PrintTo(const BadMember& c, std::ostream* out) { *out << c.name; }

class BadRootTest : public LoadFileTest {};
class BadMemberFileTest : public SettingsTest, public ::testing::WithParamInterface<BadMember> {};

// These put a member of the expected result back to its default, which differs from the value
// GoodValues gives it; otherwise a fallback could not be told from a member that applied.
const auto kMode = [](Loaded& e) { e.mode = 2; };
const auto kLevel = [](Loaded& e) { e.level = 0; };
const auto kSize = [](Loaded& e) { e.bufferSize = 1024; };
const auto kPort = [](Loaded& e) { e.comPort = 1; };
const auto kType = [](Loaded& e) { e.type = 0; };
const auto kOffset = [](Loaded& e) { e.offset = 0; };
const auto kGain = [](Loaded& e) { e.gain = 1.0f; };
const auto kPin = [](Loaded& e) { e.ioPin = 0; };
const auto kProtocol = [](Loaded& e) { e.protocol = voltlink::session::ProtocolChoice::Auto; };
// Offset and Gain live in the same array element, so when the array or the element is unusable
// both fall back. With one bad field inside a sound element the other still applies, hence the
// separate kOffset and kGain.
const auto kCalibration = [](Loaded& e) {
  e.offset = 0;
  e.gain = 1.0f;
};

// Several integers are ones that cutting to 32 bits would turn into a plausible value: 4294967299
// is 2^32 + 3 and would become mode 3, the good value, or pin 3, which is within 0..7; 4294971392
// would become size 4096. The log shows the parsed value, not the file's characters: 1e10 is
// printed as 1e+10, and Gain comes before Offset although the file has them the other way round.
// Long text is cut after 40 characters, counting the opening quote.
const BadMember kBadMembers[] = {
    {"ModeText", "TriggerMode", R"("3")", kMode,
     R"("TriggerMode" is "3" (text), not an integer; using 2)"},
    // The file's comments stay out of the line; long values are cut.
    {"ModeTextWithComment", "TriggerMode", "\"3\" /* free-run */", kMode,
     R"("TriggerMode" is "3" (text), not an integer; using 2)"},
    {"PortLongText", "ComPortNumber", "\"COM9 COM9 COM9 COM9 COM9 COM9 COM9 COM9 COM9\"", kPort,
     R"("ComPortNumber" is "COM9 COM9 COM9 COM9 COM9 COM9 COM9 COM9... (text), not an integer; using 1)"},
    {"ModeArray", "TriggerMode", "[3]", kMode,
     R"("TriggerMode" is [3] (array), not an integer; using 2)"},
    {"ModeObject", "TriggerMode", R"({"v": 3})", kMode,
     R"("TriggerMode" is {"v":3} (object), not an integer; using 2)"},
    {"ModeBeyond32BitsUnsigned", "TriggerMode", "4294967299", kMode,
     R"("TriggerMode" is 4294967299, not a 32-bit integer; using 2)"},
    {"ModeBeyondInt32", "TriggerMode", "2147483651", kMode,
     R"("TriggerMode" is 2147483651, not a 32-bit integer; using 2)"},
    {"ModeRealBeyondInt32", "TriggerMode", "1e10", kMode,
     R"("TriggerMode" is 1e+10, not a 32-bit integer; using 2)"},
    {"TypeText", "TriggerType", R"("1")", kType,
     R"("TriggerType" is "1" (text), not an integer; using 0)"},
    {"LevelText", "TriggerLevel", R"("40")", kLevel,
     R"("TriggerLevel" is "40" (text), not an integer; using 0)"},
    {"LevelBelowInt32", "TriggerLevel", "-2147483689", kLevel,
     R"("TriggerLevel" is -2147483689, not a 32-bit integer; using 0)"},
    {"LevelArray", "TriggerLevel", "[40]", kLevel,
     R"("TriggerLevel" is [40] (array), not an integer; using 0)"},
    {"SizeText", "BufferSize", R"("4096")", kSize,
     R"("BufferSize" is "4096" (text), not an integer; using 1024)"},
    {"SizeNotCutTo32Bits", "BufferSize", "4294971392", kSize,
     R"("BufferSize" is 4294971392, not a 32-bit integer; using 1024)"},
    {"PortText", "ComPortNumber", R"("9")", kPort,
     R"("ComPortNumber" is "9" (text), not an integer; using 1)"},
    {"PortObject", "ComPortNumber", "{}", kPort,
     R"("ComPortNumber" is {} (object), not an integer; using 1)"},
    {"PortNotCutTo32Bits", "ComPortNumber", "4294967305", kPort,
     R"("ComPortNumber" is 4294967305, not a 32-bit integer; using 1)"},
    {"PortHugeReal", "ComPortNumber", "-1e300", kPort,
     R"("ComPortNumber" is -1e+300, not a 32-bit integer; using 1)"},
    {"CalibrationObject", "Calibration", R"({"Offset": 5, "Gain": 2.5})", kCalibration,
     R"("Calibration" is {"Gain":2.5,"Offset":5} (object), not an array holding one object; using Offset 0 and Gain 1.0)"},
    {"CalibrationText", "Calibration", R"("5")", kCalibration,
     R"("Calibration" is "5" (text), not an array holding one object; using Offset 0 and Gain 1.0)"},
    {"CalibrationElementNumber", "Calibration", "[5]", kCalibration,
     R"(element 0 of "Calibration" is 5, not an object; using Offset 0 and Gain 1.0)"},
    {"CalibrationElementArray", "Calibration", "[[5, 2.5]]", kCalibration,
     R"(element 0 of "Calibration" is [5,2.5] (array), not an object; using Offset 0 and Gain 1.0)"},
    {"OffsetText", "Calibration", R"([{"Offset": "5", "Gain": 2.5}])", kOffset,
     R"("Offset" in "Calibration" is "5" (text), not an integer; using 0)"},
    {"OffsetBeyond32Bits", "Calibration", R"([{"Offset": 4294967301, "Gain": 2.5}])", kOffset,
     R"("Offset" in "Calibration" is 4294967301, not a 32-bit integer; using 0)"},
    {"GainText", "Calibration", R"([{"Offset": 5, "Gain": "2.5"}])", kGain,
     R"("Gain" in "Calibration" is "2.5" (text), not a number; using 1.0)"},
    {"GainArray", "Calibration", R"([{"Offset": 5, "Gain": [2.5]}])", kGain,
     R"("Gain" in "Calibration" is [2.5] (array), not a number; using 1.0)"},
    {"PinAboveTheLast", "IoPin", "8", kPin, R"("IoPin" is 8, not within 0..7; using 0)"},
    {"PinNegative", "IoPin", "-1", kPin, R"("IoPin" is -1, not within 0..7; using 0)"},
    {"PinText", "IoPin", R"("IO3")", kPin, R"("IoPin" is "IO3" (text), not an integer; using 0)"},
    {"PinBeyond32Bits", "IoPin", "4294967299", kPin,
     R"("IoPin" is 4294967299, not a 32-bit integer; using 0)"},
    {"ProtocolUnknown", "Protocol", R"("bpio")", kProtocol,
     R"("Protocol" is "bpio" (text), not one of "auto", "bitbang", "binary"; using "auto")"},
    {"ProtocolCapitalised", "Protocol", R"("Binary")", kProtocol,
     R"("Protocol" is "Binary" (text), not one of "auto", "bitbang", "binary"; using "auto")"},
    {"ProtocolNumber", "Protocol", "2", kProtocol,
     R"("Protocol" is 2, not one of "auto", "bitbang", "binary"; using "auto")"},
    {"GainBeyondSinglePrecision", "Calibration", R"([{"Offset": 5, "Gain": -1e39}])", kGain,
     R"("Gain" in "Calibration" is -1e+39, beyond single precision; using 1.0)"},
};

TEST_P(BadMemberFileTest, ReadsAsDefaultAndTheRestApplies) {
  const BadMember& c = GetParam();
  WriteCfg(GoodFileWith(c.key, c.value));
  // A bad member is not a failed load: the call still returns 0, and the problem is told in the
  // log.
  ASSERT_EQ(::GetWavedeckSettings(&settings_), 0);
  Loaded expected;
  GoodValues(expected);
  // The fallback has to come after GoodValues, which would otherwise write the good value back
  // over the default.
  c.fallback(expected);
  ExpectLoaded(settings_, expected);
  // The whole log is compared, so a complaint about a second member fails the case too.
  EXPECT_EQ(Logs(),
            (std::vector<std::string>{"GetWavedeckSettings", std::string("Settings: ") + c.line}));
}

INSTANTIATE_TEST_SUITE_P(Member, BadMemberFileTest, ::testing::ValuesIn(kBadMembers),
                         [](const ::testing::TestParamInfo<BadMember>& info) {
                           // GoogleTest builds the test name from this, so the names in
                           // kBadMembers must be unique and free of spaces and punctuation.
                           return std::string(info.param.name);
                         });

// A root that cannot hold members reads like an empty object.
TEST_P(BadRootTest, ReadsLikeEmptyObject) { LoadAndCheck(); }

// The brackets balance, so this is well-formed JSON and the nesting depth is what the parser
// refuses. It stands before kRoots because objects in one file are initialised in order of
// definition, and kRoots reads it.
const std::string kDeep = std::string(5000, '[') + std::string(5000, ']');

// Two kinds of refusal: the first four parse and are turned down for their kind, while the last
// one fails in the parser and its message is passed on. The array holds an object with a valid
// ComPortNumber, which shows that members are not looked for one level down.
const LoadCase kRoots[] = {
    {"Array",
     R"([{"ComPortNumber": 9}])",
     nullptr,
     {R"(Settings file <cfg> holds [{"ComPortNumber":9}] (array), not an object, so none of )"
      "its members apply"}},
    {"Number",
     "42",
     nullptr,
     {"Settings file <cfg> holds 42, not an object, so none of its members apply"}},
    {"Text",
     R"("ComPortNumber")",
     nullptr,
     {R"(Settings file <cfg> holds "ComPortNumber" (text), not an object, so none of its )"
      "members apply"}},
    {"True",
     "true",
     nullptr,
     {"Settings file <cfg> holds true, not an object, so none of its members apply"}},
    {"NestedTooDeep",
     kDeep,
     Defaulted,
     {"Settings file <cfg> is not valid JSON, so none of it applies: Exceeded stackLimit in "
      "readValue()."}},
};

INSTANTIATE_TEST_SUITE_P(Root, BadRootTest, ::testing::ValuesIn(kRoots), CaseName());

}  // namespace
}  // namespace settings_testing
