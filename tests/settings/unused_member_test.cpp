// Members of the settings file the plug-in does not use: each gets one line,
// with the member it may have meant, and the rest of the file still applies;
// a member written twice is said too, with the value that applies.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "host_interface/settings.h"
#include "settings_fixture.h"

namespace settings_testing {
namespace {

struct Unused {
  const char* name;
  std::string file;
  std::vector<std::string> lines;  // after the path: "Settings file <path> " + line
  int32_t comPort;                 // what the file's known members load
};

void PrintTo(const Unused& c, std::ostream* os) { *os << c.name; }

class UnusedMemberTest : public SettingsTest, public testing::WithParamInterface<Unused> {};

TEST_P(UnusedMemberTest, IsNamedWithTheMemberItMayMean) {
  WriteCfg(GetParam().file);
  ASSERT_EQ(::GetWavedeckSettings(&settings_), 0);
  std::vector<std::string> expected = {"GetWavedeckSettings"};
  for (const std::string& line : GetParam().lines)
    expected.push_back("Settings file " + CfgPath() + " " + line);
  EXPECT_EQ(Logs(), expected);
  EXPECT_EQ(voltlink::comPortNumber, GetParam().comPort);
  EXPECT_EQ(settings_.bufferSize, 2048) << "the known members still apply";
}

const char kMeantPort[] =
    "has a member \"ComPort\" that is not used: did you mean \"ComPortNumber\"?";

INSTANTIATE_TEST_SUITE_P(
    Files, UnusedMemberTest,
    testing::Values(
        Unused{"Shortened", R"({"ComPort": 7, "BufferSize": 2048})", {kMeantPort}, 1},
        Unused{"WrongCase",
               R"({"comportnumber": 7, "BufferSize": 2048})",
               {"has a member \"comportnumber\" that is not used: did you mean \"ComPortNumber\"?"},
               1},
        Unused{"Misspelt",
               R"({"BufferSize": 2048, "TrigerLevel": 20, "ComPortNumber": 4})",
               {"has a member \"TrigerLevel\" that is not used: did you mean \"TriggerLevel\"?"},
               4},
        Unused{
            "CommentLike",
            R"({"//": "my scope", "_comment": "COM4 is the Bus Pirate", "BufferSize": 2048})",
            {"has a member \"//\" that is not used", "has a member \"_comment\" that is not used"},
            1},
        Unused{"NothingClose",
               R"({"BufferSize": 2048, "Colour": "red"})",
               {"has a member \"Colour\" that is not used"},
               1},
        Unused{"ManyAreCounted",
               R"({"a": 1, "b": 2, "c": 3, "d": 4, "e": 5, "f": 6, "g": 7, "BufferSize": 2048})",
               {"has a member \"a\" that is not used", "has a member \"b\" that is not used",
                "has a member \"c\" that is not used", "has a member \"d\" that is not used",
                "has a member \"e\" that is not used", "has 2 more members that are not used"},
               1},
        // The typos' hints are named before unrelated members fill the five lines.
        Unused{"HintsComeFirst",
               R"({"Bar": 1, "Baz": 2, "Foo": 3, "Qux": 4, "Zap": 5, "TrigerLevel": 20,
                   "comportnumber": 7, "BufferSize": 2048})",
               {"has a member \"TrigerLevel\" that is not used: did you mean \"TriggerLevel\"?",
                "has a member \"comportnumber\" that is not used: did you mean \"ComPortNumber\"?",
                "has a member \"Bar\" that is not used", "has a member \"Baz\" that is not used",
                "has a member \"Foo\" that is not used", "has 2 more members that are not used"},
               1},
        // A member written twice: the parser keeps the last, and the log says so.
        Unused{"WrittenTwice",
               R"({"BufferSize": 1024, "ComPortNumber": 4, "BufferSize": 2048})",
               {"has the member \"BufferSize\" twice: the last one, 2048, is used"},
               4},
        Unused{"EscapedNameIsTheSameName",
               R"({"Buffer\u0053ize": 1024, "BufferSize": 2048})",
               {"has the member \"BufferSize\" twice: the last one, 2048, is used"},
               1},
        // Names in comments, in string values and inside nested objects are
        // no top-level members.
        Unused{"OnlyTopLevelMembersCount",
               R"({"ComPortNumber": 1, /* "ComPortNumber": 9, */ "Note": "\"ComPortNumber\": 8",
                   // "BufferSize": 1,
                   "ComPortNumber": 2, "Calibration": [{"Gain": 1.0, "Gain": 2.0}],
                   "ComPortNumber": 5, "BufferSize": 2048} {"BufferSize": 3})",
               {"has a member \"Note\" that is not used",
                "has the member \"ComPortNumber\" 3 times: the last one, 5, is used"},
               5},
        Unused{"MisspeltAndRepeated",
               R"({"ComPort": 7, "BufferSize": 2048, "ComPort": 8})",
               {kMeantPort, "has the member \"ComPort\" twice: the last one, 8, is used"},
               1},
        Unused{"OnlyKnownMembers",
               R"({"BufferSize": 2048, "ComPortNumber": 9, "TriggerMode": 1, "TriggerType": 0,
                   "TriggerLevel": 5, "Sensitivity": 0, "SamplingPeriod": 0, "CouplingType": 1,
                   "Calibration": [{"Offset": 1, "Gain": 2.0, "Note": "kept inside"}]})",
               {},
               9}),
    [](const testing::TestParamInfo<Unused>& info) { return info.param.name; });

// A save keeps the member for the user to fix; the next load names it again.
TEST_F(SettingsTest, SavedFileStillNamesTheMisspeltMember) {
  WriteCfg(R"({"ComPort": 7, "BufferSize": 2048})");
  ASSERT_EQ(::GetWavedeckSettings(&settings_), 0);
  ASSERT_EQ(::SaveWavedeckSettings(&settings_), 0);
  EXPECT_THAT(ReadFile(CfgPath()), testing::HasSubstr("\"ComPort\" : 7"));
  ASSERT_EQ(::GetWavedeckSettings(&settings_), 0);
  EXPECT_EQ(Logs().back(), "Settings file " + CfgPath() + " " + kMeantPort);
}

}  // namespace
}  // namespace settings_testing
