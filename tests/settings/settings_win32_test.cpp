// The settings file of the real DLL under Wine: found beside the library's
// own copy, read and written in text mode (CRLF on disk), what the log says
// of a file edited by hand, saving beside read-only files and where no new
// file may be made, and its COM port is the one Connect tries.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hook_recorder.h"
#include "settings_plugin_win32.h"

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
    "   \"IoPin\" : 0,\r\n"
    "   \"Protocol\" : \"auto\",\r\n"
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

// What Windows users meet: Notepad's encodings, CRLF lines in the error's
// position, a member of the wrong kind, typos and a member written twice.
TEST_F(Win32Settings, EditedFilesSayWhatWasWrong) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;  // between "GetWavedeckSettings" and the defaults' line
    bool defaulted;
  } cases[] = {
      {"CRLF lines",
       "{\r\n  \"ComPortNumber\": 4,\r\n  \"BufferSize\" 2048\r\n}\r\n",
       {"Settings file " + plugin_.CfgPath() +
        " is not valid JSON, so none of it applies: Line 3, Column 16: Missing ':' after object "
        "member name"},
       true},
      {"UTF-16",
       std::string("\xFF\xFE{\0\r\0\n\0}\0", 10),
       {"Settings file " + plugin_.CfgPath() +
        " is saved as UTF-16 (Notepad's \"Unicode\"), so none of it applies: save it as UTF-8"},
       true},
      {"Trailing comma",
       "{\r\n  \"ComPortNumber\": 4,\r\n  \"BufferSize\": 2048,\r\n}\r\n",
       {"Settings file " + plugin_.CfgPath() +
        " has a comma before a closing } or ], which JSON does not allow; it is read as if the "
        "comma were not there, and the next save leaves it out"},
       false},
      {"UTF-8 with BOM",
       "\xEF\xBB\xBF{\"TriggerMode\": \"normal\",\r\n\"BufferSize\": 2048}\r\n",
       {R"(Settings: "TriggerMode" is "normal" (text), not an integer; using 2)"},
       false},
      {"typos' hints first, then a member written twice (behind Notepad's BOM)",
       "\xEF\xBB\xBF{\"Bar\": 1, \"Baz\": 2, \"Foo\": 3, \"Qux\": 4, \"Zap\": 5,\r\n"
       "\"TrigerLevel\": 20, \"BufferSize\": 4096, \"BufferSize\": 2048}\r\n",
       {"Settings file " + plugin_.CfgPath() +
            " has a member \"TrigerLevel\" that is not used: did you mean \"TriggerLevel\"?",
        "Settings file " + plugin_.CfgPath() + " has a member \"Bar\" that is not used",
        "Settings file " + plugin_.CfgPath() + " has a member \"Baz\" that is not used",
        "Settings file " + plugin_.CfgPath() + " has a member \"Foo\" that is not used",
        "Settings file " + plugin_.CfgPath() + " has a member \"Qux\" that is not used",
        "Settings file " + plugin_.CfgPath() + " has 1 more members that are not used",
        "Settings file " + plugin_.CfgPath() +
            " has the member \"BufferSize\" twice: the last one, 2048, is used"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HookRecorder::Clear();
    ScopeSettings s = Load(c.bytes);
    std::vector<std::string> lines = {"GetWavedeckSettings"};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    if (c.defaulted) lines.push_back("GetDefaultSettings");
    EXPECT_EQ(HookRecorder::Logs(), lines);
    EXPECT_EQ(s.bufferSize, c.defaulted ? 1024 : 2048);
  }
}

// What the plug-in could not read is kept byte for byte (CRLF and all)
// before a save replaces it, each time under a name of its own.
TEST_F(Win32Settings, SaveKeepsWhatItCouldNotRead) {
  const std::string unicode("\xFF\xFE{\0\r\0\n\0}\0", 10);
  const std::string notJson = "{\r\n  \"Calibration\": [{\"Offset\": 3 \"Gain\": 1.02}]\r\n}\r\n";
  const struct {
    const std::string* bytes;
    const char* copy;
  } saves[] = {{&unicode, ".not-read"}, {&notJson, ".not-read-2"}};
  for (const auto& save : saves) {
    SCOPED_TRACE(save.copy);
    ScopeSettings s = Load(*save.bytes);
    HookRecorder::Clear();
    EXPECT_EQ(plugin_.SaveWavedeckSettings(&s), 0);
    EXPECT_THAT(HookRecorder::Logs(),
                ElementsAre("Settings file " + plugin_.CfgPath() +
                            " could not be read, so before this save replaces it, it is kept "
                            "beside it as settings_plugin.cfg" +
                            save.copy));
    EXPECT_EQ(plugin_.ReadBytes(plugin_.CfgPath() + save.copy), *save.bytes);
    EXPECT_NE(plugin_.ReadCfg().find("\"BufferSize\" : 1024,\r\n"), std::string::npos);
  }
  EXPECT_EQ(plugin_.ReadBytes(plugin_.CfgPath() + ".not-read"), unicode);
}

TEST_F(Win32Settings, ReadOnlyFileIsNotSaved) {
  const std::string old = "{\"ComPortNumber\": 5}\r\n";
  ScopeSettings s = Load(old);
  ASSERT_TRUE(SetFileAttributesA(plugin_.CfgPath().c_str(), FILE_ATTRIBUTE_READONLY));
  HookRecorder::Clear();
  EXPECT_EQ(plugin_.SaveWavedeckSettings(&s), -1);
  EXPECT_THAT(HookRecorder::Logs(),
              ElementsAre("Could not write settings file " + plugin_.CfgPath() +
                          ": the file is read-only; clear its read-only attribute (or allow "
                          "writing it) and save again"));
  EXPECT_EQ(plugin_.ReadCfg(), old);
  EXPECT_TRUE(GetFileAttributesA(plugin_.CfgPath().c_str()) & FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(GetFileAttributesA(plugin_.TmpPath().c_str()), INVALID_FILE_ATTRIBUTES);
}

// A temporary file an earlier crash left behind is overwritten and swapped
// in; where no temporary file can be made (here a folder has its name, as a
// folder that lets the user write the file but create nothing would refuse
// it), the file is rewritten in place and the folder is left alone.
TEST_F(Win32Settings, NoTemporaryFileMeansAnInPlaceRewrite) {
  struct Case {
    const char* name;
    void (*arrange)(const std::string& tmp);
    bool tmpStays;
  } cases[] = {
      {"stale temporary file",
       [](const std::string& tmp) { SettingsPlugin::WriteBytes(tmp, "left by a crash"); }, false},
      {"name taken by a folder",
       [](const std::string& tmp) { ASSERT_TRUE(CreateDirectoryA(tmp.c_str(), nullptr)); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Longer than the new text, which must leave none of it behind.
    ScopeSettings s = Load("// " + std::string(3000, 'x') + "\r\n{\"ComPortNumber\": 4}");
    s.triggerType = 1;
    s.triggerLevel = -25;
    s.bufferSize = 8192;
    ASSERT_EQ(plugin_.StoreCalibration(0, 0, -3, 1.5f), 0);
    c.arrange(plugin_.TmpPath());
    HookRecorder::Clear();
    EXPECT_EQ(plugin_.SaveWavedeckSettings(&s), 0);
    EXPECT_TRUE(HookRecorder::Logs().empty());
    EXPECT_EQ(plugin_.ReadCfg(), kKnownText);
    EXPECT_EQ(GetFileAttributesA(plugin_.TmpPath().c_str()) != INVALID_FILE_ATTRIBUTES, c.tmpStays);
    RemoveDirectoryA(plugin_.TmpPath().c_str());
  }
}

// The replacement keeps what Wine can show of the old file's identity: its
// attributes. (Wine's creation time follows every write, and Wine keeps no
// ACL, so those only Windows shows kept.)
TEST_F(Win32Settings, SaveKeepsAttributes) {
  ScopeSettings s = Load("{\"ComPortNumber\": 4}");
  const std::string cfg = plugin_.CfgPath();
  const DWORD marked = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  ASSERT_TRUE(SetFileAttributesA(cfg.c_str(), marked));
  ASSERT_EQ(plugin_.SaveWavedeckSettings(&s), 0);
  EXPECT_EQ(GetFileAttributesA(cfg.c_str()) & (marked | FILE_ATTRIBUTE_READONLY), marked);
  EXPECT_NE(plugin_.ReadCfg().find("\"ComPortNumber\" : 4,\r\n"), std::string::npos);
  EXPECT_EQ(GetFileAttributesA(plugin_.TmpPath().c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(Win32Settings, TargetThatIsAFolderIsReported) {
  ScopeSettings s{};
  ASSERT_EQ(plugin_.GetWavedeckSettings(&s), 0);
  ASSERT_TRUE(CreateDirectoryA(plugin_.CfgPath().c_str(), nullptr));
  HookRecorder::Clear();
  EXPECT_EQ(plugin_.SaveWavedeckSettings(&s), -1);
  EXPECT_THAT(HookRecorder::Logs(),
              ElementsAre(testing::StartsWith("Could not write settings file " + plugin_.CfgPath() +
                                              ": ")));
  EXPECT_EQ(GetFileAttributesA(plugin_.TmpPath().c_str()), INVALID_FILE_ATTRIBUTES);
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
