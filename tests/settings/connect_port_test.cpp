// The COM port number from the settings file is the port Connect opens.
#include <gmock/gmock.h>

#include "hook_recorder.h"
#include "host_interface/settings.h"
#include "platform/platform.h"
#include "settings_fixture.h"

namespace settings_testing {
namespace {

std::string openedName;

// Notes the name and fails the open, so Connect gets as far as the port and no device is needed.
std::unique_ptr<platform::SerialPort> RefuseToOpen(const char* name, uint32_t* error) {
  openedName = name;
  *error = 2;
  return nullptr;
}

TEST_F(SettingsTest, ConnectOpensThePortFromTheFile) {
  WriteCfg(R"({"ComPortNumber": 47})");
  ASSERT_EQ(::GetWavedeckSettings(&settings_), 0);
  platform::OverrideOpenSerialPort(RefuseToOpen);
  testing_support::HookRecorder::Clear();
  EXPECT_EQ(::Connect(), 1);
  platform::OverrideOpenSerialPort(nullptr);
  EXPECT_EQ(openedName, "\\\\.\\COM47");
  EXPECT_THAT(Logs(), testing::Contains("Failed opening \\\\.\\COM47. Change configuration "
                                        "(.cfg file) and restart."));
}

}  // namespace
}  // namespace settings_testing
