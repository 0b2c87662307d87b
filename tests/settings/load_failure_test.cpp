// Loads that cannot read the file at all still fill the host's record (with
// the defaults) and say why; ShowSettings names the file to edit.
#include <gmock/gmock.h>

#include <filesystem>
#include <new>

#include "host_interface/settings.h"
#include "platform/platform.h"
#include "settings_fixture.h"

using testing::ElementsAre;

namespace settings_testing {
namespace {

std::FILE* OutOfMemory(const char*, const char*) { throw std::bad_alloc(); }

class LoadFailureTest : public SettingsTest {
 protected:
  void TearDown() override {
    platform::OverrideOpenFile(nullptr);
    platform::OverrideMessageBox(nullptr);
    SettingsTest::TearDown();
  }
  // The record as the defaults leave it, whatever the host passed in.
  void ExpectDefaults() {
    EXPECT_EQ(settings_.triggerMode, 2);
    EXPECT_EQ(settings_.bufferSize, 1024);
    EXPECT_EQ(settings_.auxParam, 50);
    ASSERT_NE(settings_.couplingType, nullptr);
    EXPECT_EQ(settings_.couplingType[0], 1);
    EXPECT_EQ(voltlink::calibrationGain, 1.0f);
    EXPECT_TRUE(voltlink::calibrationLoaded);
  }
};

TEST_F(LoadFailureTest, OutOfMemoryStillFillsTheRecord) {
  WriteCfg("{\"BufferSize\": 4096}");
  platform::OverrideOpenFile(OutOfMemory);
  EXPECT_EQ(::GetWavedeckSettings(&settings_), 0);
  ExpectDefaults();
  EXPECT_THAT(Logs(),
              ElementsAre("GetWavedeckSettings", "Settings could not be loaded: out of memory",
                          "GetDefaultSettings"));
}

TEST_F(LoadFailureTest, UnreadableFileIsNamed) {
  std::filesystem::create_directory(CfgPath());
  EXPECT_EQ(::GetWavedeckSettings(&settings_), 0);
  ExpectDefaults();
  EXPECT_THAT(Logs(),
              ElementsAre("GetWavedeckSettings",
                          "Settings file " + CfgPath() + " could not be read (Is a directory)",
                          "GetDefaultSettings"));
}

std::string boxText;
int32_t RecordBox(const char* text, const char*) {
  boxText = text;
  return 1;
}

const char kShowText[] =
    "Settings can be modified only by editing .cfg file. Close application before running editor.";

TEST_F(LoadFailureTest, ShowSettingsNamesTheFileOnALineOfItsOwn) {
  platform::OverrideMessageBox(RecordBox);
  EXPECT_EQ(::ShowSettings(0), 1);
  EXPECT_EQ(boxText, std::string(kShowText) + "\n" + CfgPath());
  ModuleNameQuery::name = "C:\\a.b\\plugin";  // no path can be formed
  ::ShowSettings(0);
  EXPECT_EQ(boxText, kShowText);
}

}  // namespace
}  // namespace settings_testing
