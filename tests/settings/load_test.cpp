// Loading the settings file: a table of file contents and what they load.
#include "load_case.h"

namespace settings_testing {
namespace {

TEST_P(LoadFileTest, LoadsMemberByMember) { LoadAndCheck(); }

const LoadCase kFiles[] = {
    {"OnlyLevelOutOfRange", R"({"TriggerLevel": 150})", nullptr},
    {"EveryMemberValid",
     R"({"Sensitivity": 0, "SamplingPeriod": 0, "TriggerMode": 3, "TriggerType": 1,
         "TriggerLevel": -100, "CouplingType": 1, "BufferSize": 32768, "ComPortNumber": 7,
         "Calibration": [{"Offset": -12, "Gain": 0.5}]})",
     [](Loaded& e) {
       e.mode = 3; e.type = 1; e.level = -100; e.bufferSize = 32768; e.comPort = 7;
       e.offset = -12; e.gain = 0.5f;
     }},
    {"LevelLowestKept", R"({"TriggerLevel": -100})", [](Loaded& e) { e.level = -100; }},
    {"LevelHighestKept", R"({"TriggerLevel": 100})", [](Loaded& e) { e.level = 100; }},
    {"LevelBelowRange", R"({"TriggerLevel": -101})", nullptr},
    {"LevelAboveRange", R"({"TriggerLevel": 101})", nullptr},
    {"LevelRealCutTowardZero", R"({"TriggerLevel": 50.9})", [](Loaded& e) { e.level = 50; }},
    {"LevelNegativeRealCutTowardZero", R"({"TriggerLevel": -50.9})",
     [](Loaded& e) { e.level = -50; }},
    {"LevelTrueReadsOne", R"({"TriggerLevel": true})", [](Loaded& e) { e.level = 1; }},
    {"BufferSizeNotInTable", R"({"BufferSize": 3000})", nullptr},
    {"BufferSizeLargest", R"({"BufferSize": 32768})", [](Loaded& e) { e.bufferSize = 32768; }},
    {"BufferSizeInTable", R"({"BufferSize": 2048})", [](Loaded& e) { e.bufferSize = 2048; }},
    {"ModeFreeRunKept", R"({"TriggerMode": 3})", [](Loaded& e) { e.mode = 3; }},
    {"ModeNormalKept", R"({"TriggerMode": 1})", [](Loaded& e) { e.mode = 1; }},
    {"ModeNotInTable", R"({"TriggerMode": 4})", nullptr},
    {"ModeWholeIntegerCompared", R"({"TriggerMode": 258})", nullptr},
    {"ModeNullReadsSingle", R"({"TriggerMode": null})", [](Loaded& e) { e.mode = 0; }},
    {"TypeFallingKept", R"({"TriggerType": 1})", [](Loaded& e) { e.type = 1; }},
    {"TypeNotInTable", R"({"TriggerType": 2})", nullptr},
    {"OneChoiceValuesForced", R"({"Sensitivity": 2, "SamplingPeriod": 3, "CouplingType": 0})",
     nullptr},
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
     [](Loaded& e) { e.mode = 3; e.bufferSize = 4096; }},
    {"StrayTextAfterObject", "{\"BufferSize\": 4096}\n} trailing { text",
     [](Loaded& e) { e.bufferSize = 4096; }},
    {"CarriageReturns", "{\r\n   \"ComPortNumber\" : 6\r\n}\r\n",
     [](Loaded& e) { e.comPort = 6; }},
    {"OnlyNull", "null", nullptr},
    {"EmptyObject", "{}", nullptr},
    {"NoFile", nullptr, Defaulted},
    {"EmptyFile", "", Defaulted},
    {"Unparsable", R"({"TriggerMode": 3, "ComPortNumber": 9,)", Defaulted},
    {"NotJsonAtAll", "ComPortNumber=9", Defaulted},
};

INSTANTIATE_TEST_SUITE_P(File, LoadFileTest, ::testing::ValuesIn(kFiles), CaseName());

}  // namespace
}  // namespace settings_testing
