// The longest lines the host can get, those that carry the settings file's
// path, with a path of 247 bytes in two- and three-byte characters: each
// fits the host's 255 characters, keeps its beginning and its whole reason,
// shows where it was cut and splits no character.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "hook_recorder.h"
#include "host_interface/settings.h"
#include "settings_fixture.h"

namespace settings_testing {
namespace {

bool ValidUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const size_t n = lead < 0x80           ? 1
                     : (lead >> 5) == 0x6  ? 2
                     : (lead >> 4) == 0xE  ? 3
                     : (lead >> 3) == 0x1E ? 4
                                           : 0;
    if (n == 0 || i + n > text.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

class LongPathTest : public SettingsTest {
 public:
  void SetUp() override {
    SettingsTest::SetUp();
    std::string dir = Dir();
    for (int i = 0; i < 5; ++i) {
      dir += "/";
      for (int k = 0; k < 8; ++k) dir += "\xE2\x82\xAC\xC3\xA9";  // "€é"
    }
    std::filesystem::create_directories(dir);
    ModuleNameQuery::name = dir + "/voltlink.so";
    path = dir + "/voltlink.cfg";
  }
  void Write(const std::string& text) const { std::ofstream(path, std::ios::binary) << text; }
  std::string path;
};

struct LongLine {
  const char* name;
  std::function<void(LongPathTest&)> prepare;
  bool save;
  const char* start;   // the line begins with this and the path
  std::string reason;  // and ends with this, whole
  int32_t saveResult = -1;
};

void PrintTo(const LongLine& c, std::ostream* os) { *os << c.name; }

class LongLines : public LongPathTest, public testing::WithParamInterface<LongLine> {};

TEST_P(LongLines, FitTheHostsLineWithTheirReasonWhole) {
  ASSERT_LT(ModuleNameQuery::name.size(), 260u);
  ASSERT_EQ(path.size(), 247u);
  GetParam().prepare(*this);
  if (GetParam().save) {
    ScopeSettings record{};
    ::GetWavedeckSettings(&record);
    testing_support::HookRecorder::Clear();
    EXPECT_EQ(::SaveWavedeckSettings(&record), GetParam().saveResult);
  } else {
    EXPECT_EQ(::GetWavedeckSettings(&settings_), 0);
  }
  std::string line;
  for (const std::string& l : Logs())
    if (l.rfind(GetParam().start, 0) == 0) line = l;
  ASSERT_FALSE(line.empty()) << testing::PrintToString(Logs());
  EXPECT_LE(line.size(), 255u) << line;
  EXPECT_TRUE(ValidUtf8(line)) << line;
  const std::string start = GetParam().start + path.substr(0, 40);
  EXPECT_EQ(line.compare(0, start.size(), start), 0) << line;
  const std::string& reason = GetParam().reason;
  ASSERT_GE(line.size(), reason.size());
  EXPECT_EQ(line.substr(line.size() - reason.size()), reason) << line;
  EXPECT_NE(line.find("..."), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, LongLines,
    testing::Values(
        LongLine{"NotJson", [](LongPathTest& t) { t.Write("{"); }, false, "Settings file ",
                 " is not valid JSON, so none of it applies: Line 1, Column 2: Missing '}' or "
                 "object member name"},
        LongLine{"Utf16", [](LongPathTest& t) { t.Write(std::string("\xFF\xFE{\0}\0", 6)); }, false,
                 "Settings file ",
                 " is saved as UTF-16 (Notepad's \"Unicode\"), so none of it applies: save it as "
                 "UTF-8"},
        LongLine{"TooLarge", [](LongPathTest& t) { t.Write(std::string((1 << 20) + 1, ' ')); },
                 false, "Settings file ",
                 " is larger than 1 MiB, so it is not read (a settings file is under 1 KB): "
                 "check that it is the right file"},
        LongLine{"Unreadable", [](LongPathTest& t) { std::filesystem::create_directory(t.path); },
                 false, "Settings file ", " could not be read (Is a directory)"},
        LongLine{"NotAnObject", [](LongPathTest& t) { t.Write("42"); }, false, "Settings file ",
                 " holds 42, not an object, so none of its members apply"},
        LongLine{"UnusedMember", [](LongPathTest& t) { t.Write(R"({"ComPort": 7})"); }, false,
                 "Settings file ",
                 " has a member \"ComPort\" that is not used: did you mean \"ComPortNumber\"?"},
        LongLine{"TrailingComma", [](LongPathTest& t) { t.Write("{\"IoPin\": 1,}"); }, false,
                 "Settings file ",
                 " has a comma before a closing } or ], which JSON does not allow; it is read as "
                 "if the comma were not there, and the next save leaves it out"},
        LongLine{"SaveKeepsWhatItCouldNotRead", [](LongPathTest& t) { t.Write("{"); }, true,
                 "Settings file ",
                 " could not be read, so before this save replaces it, it is kept beside it as "
                 "voltlink.cfg.not-read",
                 0},
        LongLine{"SaveReadOnly",
                 [](LongPathTest& t) {
                   t.Write("{}");
                   chmod(t.path.c_str(), 0444);
                 },
                 true, "Could not write settings file ",
                 ": the file is read-only; clear its read-only attribute (or allow writing it) "
                 "and save again"}),
    [](const testing::TestParamInfo<LongLine>& info) { return info.param.name; });

}  // namespace
}  // namespace settings_testing
