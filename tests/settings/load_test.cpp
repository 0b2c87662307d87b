// Loading the settings file: a table of file contents, what they load and
// what the log says of them.
#include "host_interface/settings_file.h"
#include "load_case.h"

namespace settings_testing {
namespace {

const char kUtf16[] =
    "Settings file <cfg> is saved as UTF-16 (Notepad's \"Unicode\"), so none of it applies: "
    "save it as UTF-8";

const char kTrailingComma[] =
    "Settings file <cfg> has a comma before a closing } or ], which JSON does not allow; it is "
    "read as if the comma were not there, and the next save leaves it out";

// A valid file of exactly `size` bytes: blanks around one member.
std::string WithinBlanks(size_t size) {
  const std::string object = R"({"ComPortNumber": 6})";
  std::string text(size - object.size(), ' ');
  return text.insert(text.size() / 2, object);
}

TEST_P(LoadFileTest, LoadsMemberByMember) { LoadAndCheck(); }

const LoadCase kFiles[] = {
    {"OnlyLevelOutOfRange",
     R"({"TriggerLevel": 150})",
     nullptr,
     {R"(Settings: "TriggerLevel" is 150, not within -100..100; using 0)"}},
    {"EveryMemberValid",
     R"({"Sensitivity": 0, "SamplingPeriod": 0, "TriggerMode": 3, "TriggerType": 1,
         "TriggerLevel": -100, "CouplingType": 1, "BufferSize": 32768, "ComPortNumber": 7,
         "Calibration": [{"Offset": -12, "Gain": 0.5}]})",
     [](Loaded& e) {
       e.mode = 3;
       e.type = 1;
       e.level = -100;
       e.bufferSize = 32768;
       e.comPort = 7;
       e.offset = -12;
       e.gain = 0.5f;
     }},
    {"LevelLowestKept", R"({"TriggerLevel": -100})", [](Loaded& e) { e.level = -100; }},
    {"LevelHighestKept", R"({"TriggerLevel": 100})", [](Loaded& e) { e.level = 100; }},
    {"LevelBelowRange",
     R"({"TriggerLevel": -101})",
     nullptr,
     {R"(Settings: "TriggerLevel" is -101, not within -100..100; using 0)"}},
    {"LevelAboveRange",
     R"({"TriggerLevel": 100.5e1})",
     nullptr,
     {R"(Settings: "TriggerLevel" is 1005.0, not within -100..100; using 0)"}},
    {"LevelRealCutTowardZero", R"({"TriggerLevel": 50.9})", [](Loaded& e) { e.level = 50; }},
    {"LevelNegativeRealCutTowardZero", R"({"TriggerLevel": -50.9})",
     [](Loaded& e) { e.level = -50; }},
    {"LevelTrueReadsOne", R"({"TriggerLevel": true})", [](Loaded& e) { e.level = 1; }},
    {"BufferSizeNotInTable",
     R"({"BufferSize": 3000})",
     nullptr,
     {R"(Settings: "BufferSize" is 3000, not one of 1024, 2048, 4096, 8192, 16384, 32768; )"
      "using 1024"}},
    {"PeriodFastestKept", R"({"SamplingPeriod": 2})", [](Loaded& e) { e.period = 2; }},
    {"PeriodFastKept", R"({"SamplingPeriod": 1})", [](Loaded& e) { e.period = 1; }},
    {"PeriodNegative",
     R"({"SamplingPeriod": -1})",
     nullptr,
     {R"(Settings: "SamplingPeriod" is -1, not one of 0, 1, 2; using 0)"}},
    {"BufferSizeLargest", R"({"BufferSize": 32768})", [](Loaded& e) { e.bufferSize = 32768; }},
    {"BufferSizeInTable", R"({"BufferSize": 2048})", [](Loaded& e) { e.bufferSize = 2048; }},
    {"ModeFreeRunKept", R"({"TriggerMode": 3})", [](Loaded& e) { e.mode = 3; }},
    {"ModeNormalKept", R"({"TriggerMode": 1})", [](Loaded& e) { e.mode = 1; }},
    {"ModeNotInTable",
     R"({"TriggerMode": 4})",
     nullptr,
     {R"(Settings: "TriggerMode" is 4, not one of 2, 1, 0, 3; using 2)"}},
    {"ModeWholeIntegerCompared",
     R"({"TriggerMode": 258})",
     nullptr,
     {R"(Settings: "TriggerMode" is 258, not one of 2, 1, 0, 3; using 2)"}},
    {"ModeNullReadsSingle", R"({"TriggerMode": null})", [](Loaded& e) { e.mode = 0; }},
    {"TypeFallingKept", R"({"TriggerType": 1})", [](Loaded& e) { e.type = 1; }},
    {"TypeNotInTable",
     R"({"TriggerType": 2})",
     nullptr,
     {R"(Settings: "TriggerType" is 2, not one of 0, 1; using 0)"}},
    {"OneChoiceValuesForced",
     R"({"CouplingType": 0, "SamplingPeriod": 3, "Sensitivity": "2"})",
     nullptr,
     {R"(Settings: "Sensitivity" is "2" (text), not an integer; using 0)",
      R"(Settings: "SamplingPeriod" is 3, not one of 0, 1, 2; using 0)",
      R"(Settings: "CouplingType" is 0, not 1; using 1)"}},
    {"PortNullReadsZero", R"({"ComPortNumber": null})", [](Loaded& e) { e.comPort = 0; }},
    {"PortAnyValue", R"({"ComPortNumber": -5})", [](Loaded& e) { e.comPort = -5; }},
    {"GainInteger", R"({"Calibration": [{"Gain": 2}]})", [](Loaded& e) { e.gain = 2.0f; }},
    {"GainNullReadsZero", R"({"Calibration": [{"Gain": null, "Offset": null}]})",
     [](Loaded& e) { e.gain = 0.0f; }},
    {"GainStoredSinglePrecision", R"({"Calibration": [{"Gain": 0.1}]})",
     [](Loaded& e) { e.gain = 0.1f; }},
    {"CalibrationEmptyArray", R"({"Calibration": [], "ComPortNumber": 2})",
     [](Loaded& e) { e.comPort = 2; }},
    {"CalibrationNull", R"({"Calibration": null})", nullptr},
    {"CalibrationSecondElementIgnored",
     R"({"Calibration": [{"Offset": 4}, {"Offset": 8, "Gain": 3.0}]})",
     [](Loaded& e) { e.offset = 4; }},
    {"Comments",
     "// settings\n{ /* mode */ \"TriggerMode\": 3, // free-run\n \"BufferSize\": 4096 }\n"
     "// after\n",
     [](Loaded& e) {
       e.mode = 3;
       e.bufferSize = 4096;
     }},
    {"StrayTextAfterObject", "{\"BufferSize\": 4096}\n} trailing { text",
     [](Loaded& e) { e.bufferSize = 4096; }},
    {"CarriageReturns", "{\r\n   \"ComPortNumber\" : 6\r\n}\r\n", [](Loaded& e) { e.comPort = 6; }},
    {"OnlyNull", "null", nullptr},
    {"EmptyObject", "{}", nullptr},
    {"NoFile", "", Defaulted, {}, true},
    {"EmptyFile", "", Defaulted, {"Settings file <cfg> is empty"}},
    {"OnlyBlanks", " \n\t\r\n", Defaulted, {"Settings file <cfg> is empty"}},
    {"Unparsable",
     "{\"TriggerMode\": 3,\n  \"ComPortNumber\": 9,\n",
     Defaulted,
     {"Settings file <cfg> is not valid JSON, so none of it applies: Line 3, Column 1: "
      "Missing '}' or object member name"}},
    {"NotJsonAtAll",
     "ComPortNumber=9",
     Defaulted,
     {"Settings file <cfg> is not valid JSON, so none of it applies: Line 1, Column 1: "
      "Syntax error: value, object or array expected."}},
    // A comma before a closing bracket, as Notepad users leave it: read as
    // if it were not there, and said so once however many there are.
    {"TrailingCommaAfterLastMember",
     R"({ "ComPortNumber":4, "BufferSize":4096, "Calibration":[{"Offset":3,"Gain":1.02}], })",
     [](Loaded& e) {
       e.comPort = 4;
       e.bufferSize = 4096;
       e.offset = 3;
       e.gain = 1.02f;
     },
     {kTrailingComma}},
    {"TrailingCommasInArrayAndEntry",
     "\xEF\xBB\xBF{\"Calibration\": [{\"Offset\": -7, \"Gain\": 2,},],\n \"IoPin\": 2 /* pin "
     "*/,\n}",
     [](Loaded& e) {
       e.offset = -7;
       e.gain = 2.0f;
       e.ioPin = 2;
     },
     {kTrailingComma}},
    // Only a trailing comma is forgiven: an empty member between two commas,
    // or a lone comma, is still no JSON.
    {"DoubleCommaIsStillNotJson",
     R"({"ComPortNumber": 9,, "BufferSize": 2048})",
     Defaulted,
     {"Settings file <cfg> is not valid JSON, so none of it applies: Line 1, Column 21: "
      "Missing '}' or object member name"}},
    {"LoneCommaIsStillNotJson",
     R"({,})",
     Defaulted,
     {"Settings file <cfg> is not valid JSON, so none of it applies: Line 1, Column 2: "
      "Missing '}' or object member name"}},
    // Notepad's "UTF-8 with BOM": the mark is skipped, lines and columns
    // count from the text after it.
    {"Utf8Mark", "\xEF\xBB\xBF{\"ComPortNumber\": 6}", [](Loaded& e) { e.comPort = 6; }},
    {"Utf8MarkThenError",
     "\xEF\xBB\xBF{\"ComPortNumber\" 6}",
     Defaulted,
     {"Settings file <cfg> is not valid JSON, so none of it applies: Line 1, Column 18: "
      "Missing ':' after object member name"}},
    {"Utf8MarkOnly", "\xEF\xBB\xBF", Defaulted, {"Settings file <cfg> is empty"}},
    // Notepad's "Unicode", with its mark, and as other editors write it.
    {"Utf16LittleEndian", std::string("\xFF\xFE{\0}\0", 6), Defaulted, {kUtf16}},
    {"Utf16BigEndian", std::string("\xFE\xFF\0{\0}", 6), Defaulted, {kUtf16}},
    {"Utf16WithoutMark", std::string("{\0}\0", 4), Defaulted, {kUtf16}},
    {"LargestFileRead", WithinBlanks(voltlink::kSettingsFileLimit),
     [](Loaded& e) { e.comPort = 6; }},
    {"LargerFileNotRead",
     WithinBlanks(voltlink::kSettingsFileLimit + 1),
     Defaulted,
     {"Settings file <cfg> is larger than 1 MiB, so it is not read (a settings file is under "
      "1 KB): check that it is the right file"}},
};

INSTANTIATE_TEST_SUITE_P(File, LoadFileTest, ::testing::ValuesIn(kFiles), CaseName());

}  // namespace
}  // namespace settings_testing
