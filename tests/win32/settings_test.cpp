// The settings file of the real DLL under Wine: found beside the library's
// own copy, read and written in text mode (CRLF on disk), and its COM port
// is the one Connect tries.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "hook_recorder.h"
#include "settings_plugin.h"

using testing::ElementsAre;
using testing_support::HookRecorder;

namespace {

const char kKnownText[] =
    "{\r\n"
    "   \"BufferSize\" : 8192,\r\n"
    "   \"Calibration\" : [\r\n"
    "      {\r\n"
    "         \"Gain\" : 1.5,\r\n"
    "         \"Offset\" : -3\r\n"
    "      }\r\n"
    "   ],\r\n"
    "   \"ComPortNumber\" : 4,\r\n"
    "   \"CouplingType\" : 1,\r\n"
    "   \"SamplingPeriod\" : 0,\r\n"
    "   \"Sensitivity\" : 0,\r\n"
    "   \"TriggerLevel\" : -25,\r\n"
    "   \"TriggerType\" : 1\r\n"
    "}\r\n";

class Win32Settings : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(plugin_.Loaded());
    HookRecorder::Install(plugin_.SetCallbacks);
  }

  // Loads a file and returns the record; the host's slots start marked.
  ScopeSettings Load(const std::string& bytes) {
    plugin_.WriteCfg(bytes);
    ScopeSettings s{};
    s.auxParam = 77;
    EXPECT_EQ(plugin_.GetWavedeckSettings(&s), 0);
    return s;
  }

  SettingsPlugin plugin_;
};

TEST_F(Win32Settings, LoadsTheFileBesideTheLibrary) {
  ScopeSettings s = Load(
      "// edited by hand\r\n{\r\n  \"TriggerMode\": 3, \"TriggerType\": 1,\r\n"
      "  \"TriggerLevel\": -40, \"BufferSize\": 16384, /* port */ \"ComPortNumber\": 6,\r\n"
      "  \"Calibration\": [{\"Offset\": 12, \"Gain\": 0.75}]\r\n}\r\n");
  EXPECT_EQ(s.triggerMode, 3);
  EXPECT_EQ(s.triggerType, 1);
  EXPECT_EQ(s.triggerLevel, -40);
  EXPECT_EQ(s.bufferSize, 16384);
  EXPECT_EQ(s.auxParam, 77);
  ASSERT_NE(s.couplingType, nullptr);
  EXPECT_EQ(s.couplingType[0], 1);
  EXPECT_THAT(HookRecorder::Logs(), ElementsAre("GetWavedeckSettings"));

  int32_t offset = 0;
  float gain = 0.0f;
  EXPECT_EQ(plugin_.GetCalibration(0, 0, &offset, &gain), 0);
  EXPECT_EQ(offset, 12);
  EXPECT_EQ(gain, 0.75f);
}

TEST_F(Win32Settings, NoFileGivesDefaults) {
  ScopeSettings s{};
  EXPECT_EQ(plugin_.GetWavedeckSettings(&s), 0);
  EXPECT_EQ(s.triggerMode, 2);
  EXPECT_EQ(s.bufferSize, 1024);
  EXPECT_EQ(s.auxParam, 50);
  EXPECT_THAT(HookRecorder::Logs(), ElementsAre("GetWavedeckSettings", "GetDefaultSettings"));
}

TEST_F(Win32Settings, SavesExactTextWithCrLf) {
  ScopeSettings s = Load("{\"ComPortNumber\": 4}");
  s.triggerType = 1;
  s.triggerLevel = -25;
  s.bufferSize = 8192;
  ASSERT_EQ(plugin_.StoreCalibration(0, 0, -3, 1.5f), 0);
  ASSERT_EQ(plugin_.SaveWavedeckSettings(&s), 0);
  EXPECT_EQ(plugin_.ReadCfg(), kKnownText);
  EXPECT_TRUE(SettingsPlugin::ReadBytes(plugin_.CfgPath() + ".tmp").empty());

  // And what was written reads back, all but the trigger mode.
  ScopeSettings again = Load(plugin_.ReadCfg());
  EXPECT_EQ(again.triggerMode, 2);
  EXPECT_EQ(again.triggerType, 1);
  EXPECT_EQ(again.triggerLevel, -25);
  EXPECT_EQ(again.bufferSize, 8192);
}

TEST_F(Win32Settings, FailedSaveKeepsTheOldFile) {
  const std::string old = "{\"ComPortNumber\": 5}\r\n";
  ScopeSettings s = Load(old);
  ASSERT_TRUE(CreateDirectoryA((plugin_.CfgPath() + ".tmp").c_str(), nullptr));
  HookRecorder::Clear();
  EXPECT_EQ(plugin_.SaveWavedeckSettings(&s), -1);
  EXPECT_THAT(HookRecorder::Logs(), ElementsAre("Could not write settings file " + plugin_.CfgPath()));
  EXPECT_EQ(plugin_.ReadCfg(), old);
}

TEST_F(Win32Settings, TargetThatIsAFolderIsReported) {
  ScopeSettings s{};
  ASSERT_EQ(plugin_.GetWavedeckSettings(&s), 0);
  ASSERT_TRUE(CreateDirectoryA(plugin_.CfgPath().c_str(), nullptr));
  HookRecorder::Clear();
  EXPECT_EQ(plugin_.SaveWavedeckSettings(&s), -1);
  EXPECT_THAT(HookRecorder::Logs(), ElementsAre("Could not write settings file " + plugin_.CfgPath()));
  EXPECT_EQ(GetFileAttributesA((plugin_.CfgPath() + ".tmp").c_str()), INVALID_FILE_ATTRIBUTES);
}

// Port 47 exists in no prefix, so the open fails and says which port it tried.
TEST_F(Win32Settings, ComPortNumberReachesConnect) {
  Load("{\"ComPortNumber\": 47}");
  HookRecorder::Clear();
  EXPECT_EQ(plugin_.Connect(), 1);
  const auto events = HookRecorder::Events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].kind, testing_support::HostEvent::kConnect);
  EXPECT_EQ(events[0].status, 0);
  EXPECT_THAT(HookRecorder::Logs(),
              testing::Contains(
                  "Failed opening \\\\.\\COM47. Change configuration (.cfg file) and restart."));
}

}  // namespace
