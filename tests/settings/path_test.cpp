// Where the settings file is looked for, and what load and save do when no
// path can be formed.
#include <gmock/gmock.h>

#include "host_interface/settings.h"
#include "settings_fixture.h"

using testing::ElementsAre;

namespace settings_testing {
namespace {

TEST(SettingsPathFor, ReplacesTheExtensionOfTheFileName) {
  struct Case {
    const char* module;
    const char* path;
  } cases[] = {
      {"C:\\plugins\\x.dll", "C:\\plugins\\x.cfg"},
      {"C:\\plugins\\x.y.dll", "C:\\plugins\\x.y.cfg"},
      {"C:\\a.b\\plugin", ""},
      {"C:\\plugins\\plugin", ""},
      {"plugin.", "plugin.cfg"},
      {"voltlink.dll", "voltlink.cfg"},
      {"", ""},
      {"/opt/lib/libvoltlink.so", "/opt/lib/libvoltlink.cfg"},
      {"/opt/a.b/libvoltlink", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(voltlink::SettingsPathFor(c.module), c.path) << c.module;
}

using PathTest = SettingsTest;

TEST_F(PathTest, FormedFromTheLibrarysOwnName) {
  EXPECT_EQ(voltlink::SettingsFilePath(), CfgPath());
  EXPECT_EQ(ModuleNameQuery::offeredSize, 260u);
}

// A query that fills all 260 bytes leaves no terminator of its own.
TEST_F(PathTest, FullBufferIsCutAt260Bytes) {
  const std::string dir = "C:\\" + std::string(250, 'd') + "\\";
  ModuleNameQuery::name = dir + "x.y.dll";  // 261 bytes: "x.y.dl" fits
  EXPECT_EQ(voltlink::SettingsFilePath(), dir + "x.y.cfg");
}

struct NoPath {
  const char* name;
  void (*arrange)();
};

const NoPath kNoPaths[] = {
    {"DotInDirectoryName", [] { ModuleNameQuery::name = "C:\\a.b\\plugin"; }},
    {"NameCannotBeRead", [] { ModuleNameQuery::succeeds = false; }},
};

class NoPathTest : public SettingsTest, public testing::WithParamInterface<NoPath> {};

TEST_P(NoPathTest, LoadUsesDefaultsAndSaysSo) {
  GetParam().arrange();
  voltlink::calibrationGain = 9.0f;
  ASSERT_EQ(::GetWavedeckSettings(&settings_), 0);
  EXPECT_THAT(Logs(), ElementsAre("GetWavedeckSettings",
                                  "Could not get .cfg file path, using default settings",
                                  "GetDefaultSettings"));
  EXPECT_EQ(settings_.bufferSize, 1024);
  EXPECT_EQ(settings_.auxParam, 50);
  EXPECT_EQ(voltlink::comPortNumber, 3);
  EXPECT_EQ(voltlink::calibrationGain, 1.0f);
}

TEST_P(NoPathTest, SaveIsRefusedAndSaysSo) {
  GetParam().arrange();
  int32_t sensitivity;
  uint8_t coupling;
  ScopeSettings record = KnownRecord(&sensitivity, &coupling);
  EXPECT_EQ(::SaveWavedeckSettings(&record), -1);
  EXPECT_THAT(Logs(), ElementsAre("Could not get .cfg file path to store settings"));
}

INSTANTIATE_TEST_SUITE_P(Module, NoPathTest, testing::ValuesIn(kNoPaths),
                         [](const testing::TestParamInfo<NoPath>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace settings_testing
