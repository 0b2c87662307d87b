// A save over a file the plug-in could not read keeps the user's text
// first, byte for byte, beside it under a name that says so, never over an
// earlier copy; a file it could read (a trailing comma forgiven) is saved
// with what it held, and no copy.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hook_recorder.h"
#include "host_interface/settings.h"
#include "host_interface/settings_file.h"
#include "settings_fixture.h"

namespace settings_testing {
namespace {

namespace fs = std::filesystem;

// A measured calibration the user would not want to lose.
const char kNotJson[] =
    "{ \"ComPortNumber\":4, \"BufferSize\":4096 \"Calibration\":[{\"Offset\":3,\"Gain\":1.02}] }";

struct KeepCase {
  const char* name;
  std::string text;                // the file before the save
  std::vector<std::string> taken;  // kept-copy names already there (a "/" suffix: a folder)
  const char* copy;                // the name the copy gets after the file's, or none
};

void PrintTo(const KeepCase& c, std::ostream* os) { *os << c.name; }

const KeepCase kCases[] = {
    {"NotJson", kNotJson, {}, ".not-read"},
    {"Utf16",
     std::string("\xFF\xFE{\0\"\0I\0o\0P\0i\0n\0\"\0:\0 \0\x32\0}\0", 26),
     {},
     ".not-read"},
    {"NotAnObject", "[{\"Offset\": 3, \"Gain\": 1.02}]\n", {}, ".not-read"},
    {"TooLargeToRead", std::string(voltlink::kSettingsFileLimit + 10, ' ') + "{}", {}, ".not-read"},
    {"EarlierCopyStays", kNotJson, {".not-read"}, ".not-read-2"},
    {"EarlierCopiesStay", kNotJson, {".not-read", ".not-read-2"}, ".not-read-3"},
    {"NameTakenByAFolder", kNotJson, {".not-read/"}, ".not-read-2"},
    {"FreeFirstNameAfterALaterOne", kNotJson, {".not-read-2"}, ".not-read"},
    // Nothing of the user's is lost by these saves.
    {"ValidFile", "{\"ComPortNumber\": 4}", {}, nullptr},
    {"TrailingComma", "{\"ComPortNumber\": 4,}", {}, nullptr},
    {"BlankFile", " \r\n", {}, nullptr},
    {"CommentOnly", "// nothing yet\n", {}, ".not-read"},
    {"NoFile", "", {}, nullptr},
};

class KeepUnread : public SettingsTest, public testing::WithParamInterface<KeepCase> {
 protected:
  std::string Earlier(const std::string& suffix) const { return "earlier " + suffix; }
  int32_t sensitivity_ = 0;
  uint8_t coupling_ = 0;
};

TEST_P(KeepUnread, SaveKeepsWhatItCouldNotRead) {
  const KeepCase& c = GetParam();
  if (c.name != std::string("NoFile")) WriteCfg(c.text);
  for (const std::string& t : c.taken) {
    if (t.back() == '/') fs::create_directory(CfgPath() + t.substr(0, t.size() - 1));
    else std::ofstream(CfgPath() + t, std::ios::binary) << Earlier(t);
  }
  ScopeSettings record = KnownRecord(&sensitivity_, &coupling_);

  ASSERT_EQ(::SaveWavedeckSettings(&record), 0);

  EXPECT_EQ(ReadFile(CfgPath()), voltlink::RenderSettings(record, c.text));
  for (const std::string& t : c.taken) {
    if (t.back() == '/') continue;
    EXPECT_EQ(ReadFile(CfgPath() + t), Earlier(t)) << t;
  }
  if (!c.copy) {
    EXPECT_FALSE(Exists(CfgPath() + ".not-read"));
    EXPECT_TRUE(Logs().empty()) << testing::PrintToString(Logs());
    return;
  }
  EXPECT_EQ(ReadFile(CfgPath() + c.copy), c.text);
  EXPECT_THAT(Logs(), testing::ElementsAre("Settings file " + CfgPath() +
                                           " could not be read, so before this save replaces "
                                           "it, it is kept beside it as voltlink.cfg" +
                                           c.copy));
}

INSTANTIATE_TEST_SUITE_P(Files, KeepUnread, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<KeepCase>& info) {
                           return std::string(info.param.name);
                         });

using KeepUnreadRefused = KeepUnread;

// With no name left for a copy, the file stays as it was and the log says
// what to do.
TEST_F(KeepUnreadRefused, EveryNameTakenLeavesTheFile) {
  WriteCfg(kNotJson);
  std::ofstream(CfgPath() + ".not-read") << "1";
  for (int n = 2; n <= voltlink::kKeptCopiesLimit; ++n)
    std::ofstream(CfgPath() + ".not-read-" + std::to_string(n)) << n;
  ScopeSettings record = KnownRecord(&sensitivity_, &coupling_);

  EXPECT_EQ(::SaveWavedeckSettings(&record), -1);

  EXPECT_EQ(ReadFile(CfgPath()), kNotJson);
  EXPECT_FALSE(Exists(CfgPath() + ".not-read-" + std::to_string(voltlink::kKeptCopiesLimit + 1)));
  EXPECT_THAT(Logs(), testing::ElementsAre("Could not write settings file " + CfgPath() +
                                           ": there are 100 kept copies beside it already "
                                           "(.not-read...), so it is not replaced: remove those "
                                           "you no longer need"));
}

// A read-only file is not replaced, so no copy is made of it.
TEST_F(KeepUnreadRefused, ReadOnlyFileGetsNoCopy) {
  WriteCfg(kNotJson);
  ASSERT_EQ(chmod(CfgPath().c_str(), 0444), 0);
  ScopeSettings record = KnownRecord(&sensitivity_, &coupling_);

  EXPECT_EQ(::SaveWavedeckSettings(&record), -1);

  chmod(CfgPath().c_str(), 0644);
  EXPECT_EQ(ReadFile(CfgPath()), kNotJson);
  EXPECT_FALSE(Exists(CfgPath() + ".not-read"));
  EXPECT_THAT(Logs(), testing::ElementsAre(testing::HasSubstr("is read-only")));
}

// The issue a user meets: Notepad leaves a comma, the host loads and saves;
// the measured calibration and the member the plug-in does not use stay.
TEST_F(KeepUnread, TrailingCommaFileSurvivesLoadAndSave) {
  WriteCfg(
      "{ \"ComPortNumber\":4, \"BufferSize\":4096, \"Mine\": [1,],\n"
      "  \"Calibration\":[{\"Offset\":3,\"Gain\":1.02}], }\n");
  ASSERT_EQ(::GetWavedeckSettings(&settings_), 0);
  ASSERT_EQ(::SaveWavedeckSettings(&settings_), 0);
  voltlink::comPortNumber = 3;
  voltlink::calibrationOffset = 0;
  voltlink::calibrationGain = 1.0f;
  testing_support::HookRecorder::Clear();

  ScopeSettings reloaded{};
  ASSERT_EQ(::GetWavedeckSettings(&reloaded), 0);

  EXPECT_THAT(Logs(), testing::ElementsAre("GetWavedeckSettings",
                                           testing::HasSubstr("\"Mine\" that is not used")));
  EXPECT_EQ(voltlink::comPortNumber, 4);
  EXPECT_EQ(reloaded.bufferSize, 4096);
  EXPECT_EQ(voltlink::calibrationOffset, 3);
  EXPECT_EQ(voltlink::calibrationGain, 1.02f);
  EXPECT_THAT(ReadFile(CfgPath()), testing::HasSubstr("\"Mine\" : [ 1 ],"));
  EXPECT_FALSE(Exists(CfgPath() + ".not-read"));
}

}  // namespace
}  // namespace settings_testing
