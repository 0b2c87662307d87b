// The real DLL under Wine against the device emulator, whose pty is linked as
// $WINEPREFIX/dosdevices/com<N>. run_wine_device.sh starts the emulator with the
// options each case needs, writes voltlink.cfg with that COM number beside
// a copy of the DLL and runs one case; run any other way, the cases skip.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "emulator_log.h"
#include "hook_recorder.h"
#include "host_checks.h"
#include "voltlink_dll.h"

using testing_support::CountLogs;
using testing_support::HookRecorder;
using testing_support::HostEvent;
using testing_support::LogsFrom;
using testing_support::TimeMs;
using testing_support::WaitForLog;
using testing_support::WaitUntil;

namespace {

using testing_support::kExitLines;

// What the host saw of the acquisition: every data sample in order, and the
// number of samples delivered before each trigger call.
struct Capture {
  std::vector<int16_t> samples;
  std::vector<size_t> triggerAt;
};

Capture Captured() {
  Capture capture;
  for (const HostEvent& e : HookRecorder::Events()) {
    if (e.kind == HostEvent::kData)
      capture.samples.insert(capture.samples.end(), e.samples.begin(), e.samples.end());
    if (e.kind == HostEvent::kTrigger) capture.triggerAt.push_back(capture.samples.size());
  }
  return capture;
}

size_t CapturedSamples() { return Captured().samples.size(); }

class WineDevice : public testing::Test {
 protected:
  void SetUp() override {
    const char* com = std::getenv("VOLTLINK_TEST_COM");
    const char* log = std::getenv("VOLTLINK_TEST_DEVICE_LOG");
    if (!com || !log) GTEST_SKIP() << "needs the device emulator: run through run_wine_device.sh";
    portName = std::string("\\\\.\\COM") + com;
    deviceLog = log;
    HookRecorder::Install(Dll().SetCallbacks);
    // As the host does before connecting: this loads the COM port number.
    ScopeSettings settings{};
    Dll().GetWavedeckSettings(&settings);
    HookRecorder::Clear();
  }
  void TearDown() override {
    if (!deviceLog.empty()) Dll().Disconnect();
  }

  std::string DeviceLog() const { return testing_support::ReadWholeFile(deviceLog); }
  std::string DeviceReceived() const { return testing_support::ReceivedBytes(DeviceLog()); }
  bool WaitForDevice(const std::string& text, int timeoutMs) const {
    for (int waited = 0; waited <= timeoutMs; waited += 10) {
      if (DeviceLog().find(text) != std::string::npos) return true;
      Sleep(10);
    }
    return false;
  }
  // Waits until the host holds `count` samples; false after `timeoutMs`.
  static bool WaitForSamples(size_t count, int timeoutMs) {
    for (int waited = 0; waited <= timeoutMs; waited += 10) {
      if (CapturedSamples() >= count) return true;
      Sleep(10);
    }
    return false;
  }
  void ConnectStreaming() {
    ASSERT_EQ(Dll().Connect(), 0) << testing::PrintToString(HookRecorder::Logs());
    ASSERT_TRUE(WaitForDevice("state streaming", 2000));
  }

  std::string portName;
  std::string deviceLog;
};

// Emulator: terminal mode, ramp.
TEST_F(WineDevice, HandshakeAndExitTraffic) {
  ASSERT_EQ(Dll().Connect(), 0);
  std::vector<std::string> expected = {"Opened port " + portName + ".",
                                       "Trying to enter bitbang mode..."};
  expected.insert(expected.end(), 19, "Received 0 bytes, []");
  expected.insert(expected.end(), {"Received 5 bytes, [BBIO1]", "Entered bitbang mode!"});
  std::vector<std::string> logs = HookRecorder::Logs();
  ASSERT_GE(logs.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(logs.begin(), logs.begin() + expected.size()), expected);
  ASSERT_TRUE(WaitForDevice("state streaming", 2000));
  EXPECT_EQ(DeviceReceived(), std::string(20, '\0') + "\x15");
  EXPECT_TRUE(WaitForLog("RX thread created", 1000));

  Sleep(300);
  double ms = TimeMs([] { EXPECT_EQ(Dll().Disconnect(), 0); });
  EXPECT_LT(ms, 200) << "while streaming";
  EXPECT_EQ(LogsFrom("Writing exit bitbang mode cmd"), kExitLines);
  EXPECT_TRUE(WaitForDevice("state terminal (reset by 0f)", 1000));
  EXPECT_EQ(DeviceReceived(), std::string(20, '\0') + "\x15\x0F\x0F") << "0x0F 0x0F last";
}

// Emulator: bitbang mode, ramp.
TEST_F(WineDevice, FreeRunDeliversTheRampWholeAndInOrder) {
  Dll().SetTriggerMode(3);  // free-run
  Dll().SetBufferSize(0);   // 1024 samples
  Dll().Run(1);
  ConnectStreaming();
  ASSERT_TRUE(WaitForSamples(4 * 1024, 3000));
  Dll().Disconnect();

  Capture capture = Captured();
  ASSERT_FALSE(capture.samples.empty());
  EXPECT_EQ(capture.samples[0], 0) << "the stream's first sample starts the first buffer";
  for (size_t i = 1; i < capture.samples.size(); ++i)
    ASSERT_EQ(capture.samples[i], (capture.samples[i - 1] + 1) % 1024) << "at sample " << i;
  ASSERT_FALSE(capture.triggerAt.empty());
  for (size_t at : capture.triggerAt) EXPECT_EQ(at % 1024, 0u) << "a buffer starts mid-way";
}

// Emulator: bitbang mode, ramp.
TEST_F(WineDevice, NormalModeStartsEachBufferAtTheRisingEdge) {
  Dll().SetTriggerMode(1);       // normal
  Dll().SetTriggerSource(0, 0);  // rising
  // 256 counts: with a 1024-sample ramp and 512-sample blocks the crossing
  // of 512 would always straddle two blocks, where no window looks.
  Dll().SetTriggerLevel(25);
  Dll().SetBufferSize(0);  // 1024 samples
  Dll().Run(1);
  ConnectStreaming();
  ASSERT_TRUE(WaitForSamples(3 * 1024, 4000));
  Dll().Disconnect();

  Capture capture = Captured();
  ASSERT_GE(capture.triggerAt.size(), 3u);
  for (size_t at : capture.triggerAt) {
    if (at + 1024 > capture.samples.size()) break;  // cut short by Disconnect
    EXPECT_EQ(capture.samples[at], 254) << "first of the window 254 255 256 257 around 256";
    for (size_t i = 1; i < 1024; ++i)
      ASSERT_EQ(capture.samples[at + i], (capture.samples[at + i - 1] + 1) % 1024);
  }
}

// Emulator: bitbang mode, ramp.
TEST_F(WineDevice, SingleModeDeliversOneBuffer) {
  Dll().SetTriggerMode(2);  // single
  Dll().SetTriggerLevel(25);
  Dll().SetBufferSize(0);
  Dll().Run(1);
  ConnectStreaming();
  ASSERT_TRUE(WaitForSamples(1024, 3000));
  Sleep(600);  // three more ramp periods, none of them delivered
  Dll().Disconnect();

  Capture capture = Captured();
  EXPECT_EQ(capture.triggerAt, std::vector<size_t>{0});
  EXPECT_EQ(capture.samples.size(), 1024u);
}

// Emulator: bitbang mode, goes silent 0.3 s after the stream starts.
TEST_F(WineDevice, SilenceIsNoFailureAndDisconnectStillIsPrompt) {
  ConnectStreaming();
  ASSERT_TRUE(WaitForDevice("fault silent-after", 2000));
  // Past one whole silent read (10.28 s) and into the next.
  Sleep(11000);
  EXPECT_EQ(CountLogs("ReadFile error, RX thread exit"), 0);
  double ms = TimeMs([] { EXPECT_EQ(Dll().Disconnect(), 0); });
  EXPECT_LT(ms, 200);
  EXPECT_EQ(LogsFrom("Writing exit bitbang mode cmd"), kExitLines);
  EXPECT_TRUE(WaitForDevice("rx 0f", 1000));
  std::string received = DeviceReceived();
  EXPECT_EQ(received.substr(received.size() - 2), "\x0F\x0F");
}

// Emulator: bitbang mode, hangs up 0.5 s after the stream starts; the
// wrapper then plugs in a fresh one on the same COM port.
TEST_F(WineDevice, UnpluggedDeviceEndsTheThreadAndTheNextConnectWorks) {
  ConnectStreaming();
  // Under Wine the vanished port answers reads with nothing after their
  // full timeout (10.28 s for a block), then fails the presence check.
  ASSERT_TRUE(WaitForLog("    done", 15000)) << testing::PrintToString(HookRecorder::Logs());
  EXPECT_EQ(LogsFrom("ReadFile error, RX thread exit"),
            (std::vector<std::string>{"ReadFile error, RX thread exit",
                                      "Writing exit bitbang mode cmd", "    done"}));
  EXPECT_EQ(CountLogs("RX thread exit"), 0);
  double ms = TimeMs([] { EXPECT_EQ(Dll().Disconnect(), 0); });
  EXPECT_LT(ms, 200);

  HookRecorder::Clear();
  int result = 1;
  for (int attempt = 0; attempt < 50 && result != 0; ++attempt) {  // the replug takes a moment
    result = Dll().Connect();
    if (result != 0) Sleep(100);
  }
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(WaitForLog("RX thread created", 1000));
}

}  // namespace
