// The plug-in's log lines as the capture reads them: the device's state, the
// port, the lines that explain a failure, and how a -d run tells them.
#include "plugin_lines.h"

#include <gtest/gtest.h>

#include <string>

#include "host_records/log_words.h"

namespace capture {
namespace {

namespace words = voltlink::words;

TEST(PluginLines, TheStateFollowsTheLinesAndOnlyAConnectBringsStreamingBack) {
  PluginLines lines;
  EXPECT_FALSE(lines.Take("Entered bitbang mode!").stateChanged);
  const std::string silent = std::string(words::kNoSamples) + " for 2.0 s";
  PluginLines::Read read = lines.Take(silent.c_str());
  EXPECT_TRUE(read.stateChanged);
  EXPECT_EQ(lines.State(), DeviceState::kSilent);
  EXPECT_EQ(lines.StateLine(), silent);
  // Silent stays silent, and an unplug after it still counts.
  EXPECT_FALSE(lines.Take(silent.c_str()).stateChanged);
  EXPECT_TRUE(lines.Take(words::kReadError).stateChanged);
  EXPECT_EQ(lines.State(), DeviceState::kDisconnected);
  EXPECT_EQ(lines.StateLine(), words::kReadError);
  // Gone is gone: a late silence line does not hide the unplug.
  EXPECT_FALSE(lines.Take(silent.c_str()).stateChanged);
  EXPECT_EQ(lines.State(), DeviceState::kDisconnected);
  lines.Connected();
  EXPECT_EQ(lines.State(), DeviceState::kStreaming);
}

TEST(PluginLines, ThePortIsTakenWithoutItsFullStopAndARealignmentIsMarked) {
  PluginLines lines;
  lines.Take((std::string(words::kOpenedPort) + "\\\\.\\COM7.").c_str());
  EXPECT_EQ(lines.Port(), "\\\\.\\COM7");
  EXPECT_TRUE(lines.Take((std::string(words::kRealigned) + " after 1 byte").c_str()).realigned);
  EXPECT_FALSE(lines.Take("Entered bitbang mode!").realigned);
}

struct ToldCase {
  const char* device;  // -d's; empty for the .cfg's port
  const char* line;
  const char* told;
};

const ToldCase kTold[] = {
    {"", "Failed opening \\\\.\\COM3. Change configuration (.cfg file) and restart.",
     "Failed opening \\\\.\\COM3. Change configuration (.cfg file) and restart."},
    {"/dev/ttyUSB0", "Failed opening \\\\.\\COM3. Change configuration (.cfg file) and restart.",
     "Failed opening /dev/ttyUSB0 (the plug-in's \\\\.\\COM3). Check that -d names the Bus "
     "Pirate's device (--scan --probe finds it)."},
    {"COM5", "Failed opening \\\\.\\COM5. Change configuration (.cfg file) and restart.",
     "Failed opening \\\\.\\COM5. Check that -d names the Bus Pirate's port (--scan --probe finds "
     "it)."},
    // Only the lines that explain a failure are retold.
    {"/dev/ttyUSB0", "Opened port \\\\.\\COM3.", "Opened port \\\\.\\COM3."},
};

TEST(PluginLines, ADeviceRunNamesTheDeviceAndItsFix) {
  for (const ToldCase& c : kTold) {
    SCOPED_TRACE(c.line);
    PluginLines lines;
    lines.SetDevice(c.device, "", "");
    EXPECT_EQ(lines.Take(c.line).told, c.told);
  }
}

TEST(PluginLines, ACopysSettingsFileIsToldAsTheUsers) {
  PluginLines lines;
  lines.SetDevice("COM5", "C:\\tmp\\copy\\voltlink.cfg", "C:\\scope\\voltlink.cfg");
  const PluginLines::Read read =
      lines.Take("Settings file C:\\tmp\\copy\\voltlink.cfg has a member \"Triger\" that is not used");
  EXPECT_EQ(read.told, "Settings file C:\\scope\\voltlink.cfg has a member \"Triger\" that is not used");
  EXPECT_TRUE(read.sayAlways);
  ASSERT_EQ(lines.Explanations().size(), 1u);
  EXPECT_EQ(lines.Explanations()[0], read.told);
}

TEST(PluginLines, ExplanationsAreBoundedAndForgotten) {
  PluginLines lines;
  for (int i = 0; i < 100; ++i) lines.Take("Not a Bus Pirate: it answered text");
  EXPECT_FALSE(lines.Explanations().empty());
  EXPECT_LE(lines.Explanations().size(), 16u);
  lines.Take("Entered bitbang mode!");
  lines.ForgetExplanations();
  EXPECT_TRUE(lines.Explanations().empty());
}

}  // namespace
}  // namespace capture
