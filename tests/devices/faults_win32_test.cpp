// The real DLL under Wine against devices that misbehave: unplugged while
// streaming, silent from the start, stopping mid-stream, answering
// garbage, talking without end; and a host that calls in odd orders. After each fault the host
// tries Connect again at once, and finally a good device must stream again.
// Each case runs through tests/devices/run_wine_device.sh (registered by
// tests/devices/CMakeLists.txt), which starts the emulator with the case's
// options on its own COM port; run any other way, the cases skip.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "faults_host_win32.h"

using testing::ElementsAre;

namespace {

using namespace faults;

constexpr char kPortMessage[] =
    "Could not connect to port. Check if port number in .cfg file is correct and restart.";
constexpr char kBitbangMessage[] = "Failed to enter bitbang mode (not a Bus Pirate?).";
using testing_support::kExitLines;
// Twenty handshake reads of 5 bytes, each ending at its total timeout of
// 10 ms x 5 + 40 ms = 90 ms, and room for a loaded machine; tight enough to
// fail when the per-byte and constant parts are swapped (20 x 210 ms).
constexpr double kSilentHandshakeMs = 20 * 90;
constexpr double kSilentHandshakeBoundMs = kSilentHandshakeMs + 900;

// "Serial ports on this machine: " and "none found", or COM names in
// ascending order; which ones depends on the machine.
bool IsPortList(const std::string& line) {
  const std::string prefix = "Serial ports on this machine: ";
  if (line.rfind(prefix, 0) != 0) return false;
  std::string rest = line.substr(prefix.size());
  if (rest == "none found") return true;
  int last = 0;
  for (size_t at = 0; at < rest.size();) {
    size_t end = rest.find(", ", at);
    std::string entry = rest.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (entry.rfind("COM", 0) != 0 || entry.size() < 4) return false;
    int n = std::atoi(entry.c_str() + 3);
    if (n <= last || entry != "COM" + std::to_string(n)) return false;
    last = n;
    at = end == std::string::npos ? rest.size() : end + 2;
  }
  return last > 0;
}

class WineFaults : public testing::Test {
 protected:
  void SetUp() override {
    if (!device.FromEnvironment())
      GTEST_SKIP() << "needs the device emulator: run through tests/devices/run_wine_device.sh";
  }
  void TearDown() override {
    if (!device.port.empty()) Dll().Disconnect();
  }

  // As the host starts: hooks, then the settings (and with them the COM
  // port); free-run and running, so any good connection streams at once.
  void StartHost() {
    HookRecorder::Install(Dll().SetCallbacks);
    ScopeSettings settings{};
    Dll().GetWavedeckSettings(&settings);
    Dll().SetTriggerMode(3);
    Dll().SetBufferSize(0);
    Dll().Run(1);
    HookRecorder::Clear();
  }

  // A failed handshake, as it must read: the port opened, twenty attempts
  // each logged with what came back, the status for the user and the line
  // that sends them to the .cfg file.
  void ExpectNotABusPirate(const std::string& replyText) {
    std::vector<std::string> expected = {"Opened port " + device.port + ".",
                                         "Trying to enter bitbang mode..."};
    expected.insert(expected.end(), 20, replyText);
    expected.push_back("Not a Bus Pirate at port " + device.port +
                       "? Change configuration (.cfg file) and restart.");
    EXPECT_EQ(Logs(), expected);
    EXPECT_THAT(ConnectCalls(), ElementsAre(std::string("0 ") + kBitbangMessage));
  }

  // Waits out the faulty device, then connects to its successor, which
  // must stream to the host.
  void ExpectGoodConnectStreams() {
    ASSERT_TRUE(device.WaitForReplug(20000)) << "the wrapper plugged in no fresh device";
    HookRecorder::Clear();
    int result = 1;
    for (int attempt = 0; attempt < 50 && result != 0; ++attempt) {
      result = Dll().Connect();
      if (result != 0) Sleep(100);
    }
    ASSERT_EQ(result, 0) << testing::PrintToString(Logs());
    EXPECT_EQ(ConnectCalls().back(), "2 Bus Pirate");
    EXPECT_TRUE(WaitForMoreSamples(2048, 3000)) << "no samples after the good Connect";
    EXPECT_EQ(Dll().Disconnect(), 0);
    EXPECT_EQ(CountLogs("RX thread exit"), 1);
  }

  // The vanished port reads as silence, then fails the presence check.
  void ExpectUnplugNoticed() {
    ASSERT_TRUE(WaitForLog("    done", 15000)) << testing::PrintToString(Logs());
    std::vector<std::string> logs = Logs();
    std::vector<std::string> tail(logs.end() - 3, logs.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"ReadFile error, RX thread exit",
                                              "Writing exit bitbang mode cmd", "    done"}));
    EXPECT_EQ(CountLogs("RX thread exit"), 0);
    EXPECT_TRUE(ConnectCalls().empty()) << "the host learns of it from the log only";
  }

  Device device;
};

// Emulator: bitbang mode, ramp, hangs up 0.5 s into the stream and is gone.
TEST_F(WineFaults, UnpluggedMidStream) {
  StartHost();
  ASSERT_EQ(Dll().Connect(), 0);
  ASSERT_TRUE(WaitForMoreSamples(1024, 3000));
  HookRecorder::Clear();
  ExpectUnplugNoticed();
  for (int round = 0; round < 2; ++round) {
    HookRecorder::Clear();
    EXPECT_EQ(Dll().Connect(), 1);
    std::vector<std::string> logs = Logs();
    ASSERT_EQ(logs.size(), 2u) << testing::PrintToString(logs);
    EXPECT_EQ(logs[0],
              "Failed opening " + device.port + ". Change configuration (.cfg file) and restart.");
    EXPECT_TRUE(IsPortList(logs[1])) << logs[1];
    EXPECT_THAT(ConnectCalls(), ElementsAre(std::string("0 ") + kPortMessage));
  }
  double ms = TimeMs([] { EXPECT_EQ(Dll().Disconnect(), 0); });
  EXPECT_LT(ms, 600);
}

// Emulator: bitbang mode, ramp, hangs up 0.5 s into the stream; the
// wrapper plugs a fresh one in on the same port straight away.
TEST_F(WineFaults, UnpluggedAndPluggedBackIn) {
  StartHost();
  ASSERT_EQ(Dll().Connect(), 0);
  ASSERT_TRUE(WaitForMoreSamples(1024, 3000));
  HookRecorder::Clear();
  ExpectUnplugNoticed();
  ASSERT_TRUE(device.WaitForReplug(5000));

  // Connect again without Disconnect: the ended thread is let go and a new
  // one reads the fresh device; Disconnect then stops that device.
  HookRecorder::Clear();
  EXPECT_EQ(Dll().Connect(), 0) << testing::PrintToString(Logs());
  EXPECT_EQ(CountLogs("Entered bitbang mode!"), 1);
  EXPECT_TRUE(WaitForLog("RX thread created", 1000));
  EXPECT_TRUE(WaitForMoreSamples(2048, 3000)) << "no samples after Connect without Disconnect";
  double ms = TimeMs([] { EXPECT_EQ(Dll().Disconnect(), 0); });
  EXPECT_LT(ms, 200);
  EXPECT_EQ(CountLogs("RX thread exit"), 1);
  EXPECT_TRUE(device.WaitForReplugToEndWith("\x0F\x0F", 2000))
      << "the exit command did not come last";

  HookRecorder::Clear();
  ASSERT_EQ(Dll().Connect(), 0) << testing::PrintToString(Logs());
  EXPECT_TRUE(WaitForLog("RX thread created", 1000));
  EXPECT_TRUE(WaitForMoreSamples(2048, 3000)) << "no samples after Disconnect and Connect";
  EXPECT_EQ(Dll().Disconnect(), 0);
  EXPECT_EQ(CountLogs("RX thread exit"), 1);
}

// Emulator: never answers, exits after 10 s; then a fresh one in bitbang mode.
TEST_F(WineFaults, SilentFromTheStart) {
  StartHost();
  for (int round = 0; round < 2; ++round) {
    HookRecorder::Clear();
    double ms = TimeMs([] { EXPECT_EQ(Dll().Connect(), 1); });
    ExpectNotABusPirate("Received 0 bytes, []");
    EXPECT_GT(ms, 20 * 80) << "round " << round;
    EXPECT_LT(ms, kSilentHandshakeBoundMs) << "round " << round;
    EXPECT_EQ(Samples(), 0u);
  }
  ExpectGoodConnectStreams();
}

// Emulator: bitbang mode, ramp, silent 0.5 s into the stream with the port
// still open; exits after 10 s, then a fresh one.
TEST_F(WineFaults, StopsMidStream) {
  StartHost();
  ASSERT_EQ(Dll().Connect(), 0);
  ASSERT_TRUE(device.WaitForLog("fault silent-after", 3000));
  Sleep(500);  // what was on its way has arrived
  size_t before = Samples();
  Sleep(1000);
  EXPECT_EQ(Samples(), before) << "samples from a silent device";
  EXPECT_EQ(CountLogs("ReadFile error, RX thread exit"), 0) << "silence is not a failure";

  // Connect again while the thread still waits on the silent line: it must
  // come back, refused, with the handshake's lines and status.
  HookRecorder::Clear();
  double ms = TimeMs([] { EXPECT_EQ(Dll().Connect(), 1); });
  EXPECT_LT(ms, kSilentHandshakeBoundMs + 200) << "stopping the thread, then the silent handshake";
  EXPECT_EQ(CountLogs("Not a Bus Pirate at port " + device.port +
                      "? Change configuration (.cfg file) and restart."),
            1);
  EXPECT_EQ(CountLogs("Received 0 bytes, []"), 20);
  EXPECT_THAT(ConnectCalls(), ElementsAre(std::string("0 ") + kBitbangMessage));
  EXPECT_EQ(Dll().Disconnect(), 0);
  ExpectGoodConnectStreams();
}

// Emulator: bitbang mode, answers every 0x00 with "BBIX1"; exits after 8 s.
TEST_F(WineFaults, AnswersNearlyBbio) {
  StartHost();
  for (int round = 0; round < 2; ++round) {
    HookRecorder::Clear();
    EXPECT_EQ(Dll().Connect(), 1);
    ExpectNotABusPirate("Received 5 bytes, [BBIX1]");
  }
  EXPECT_EQ(device.Received().find('\x15'), std::string::npos)
      << "the stream was started on a wrong answer";
  ExpectGoodConnectStreams();
}

// Emulator: bitbang mode, answers every 0x00 with a burst of terminal text
// longer than a reply; exits after 8 s.
TEST_F(WineFaults, AnswersTerminalChatter) {
  StartHost();
  for (int round = 0; round < 2; ++round) {
    HookRecorder::Clear();
    EXPECT_EQ(Dll().Connect(), 1);
    std::vector<std::string> logs = Logs();
    ASSERT_EQ(logs.size(), 23u) << testing::PrintToString(logs);
    for (size_t i = 2; i < 22; ++i)
      EXPECT_EQ(logs[i].rfind("Received 5 bytes, [", 0), 0u) << logs[i];
    EXPECT_EQ(logs[22], "Not a Bus Pirate at port " + device.port +
                            "? Change configuration (.cfg file) and restart.");
    EXPECT_THAT(ConnectCalls(), ElementsAre(std::string("0 ") + kBitbangMessage));
  }
  EXPECT_EQ(device.Received().find('\x15'), std::string::npos);
  ExpectGoodConnectStreams();
}

// Emulator: a UART bridge whose device on the bus sends "U" without a
// pause; exits after 8 s, then a fresh one. What is dropped between the
// attempts is bounded, so Connect is refused no later than for a silent
// device, and the host's thread is its own again.
TEST_F(WineFaults, NeverStopsTalking) {
  StartHost();
  for (int round = 0; round < 2; ++round) {
    HookRecorder::Clear();
    double ms = TimeMs([] { EXPECT_EQ(Dll().Connect(), 1); });
    EXPECT_LT(ms, kSilentHandshakeBoundMs) << "round " << round;
    EXPECT_EQ(CountLogs("Received 5 bytes, [UUUUU]"), 20) << testing::PrintToString(Logs());
    EXPECT_EQ(Logs().back(), "Not a Bus Pirate at port " + device.port +
                                 "? Change configuration (.cfg file) and restart.");
    EXPECT_THAT(ConnectCalls(), ElementsAre(std::string("0 ") + kBitbangMessage));
  }
  EXPECT_EQ(device.Received(), std::string(40, '\0')) << "twenty zeros a Connect, no stream start";
  ExpectGoodConnectStreams();
}

// Emulator: bitbang mode, ramp. Also Connect twice without Disconnect.
TEST_F(WineFaults, DisconnectTwiceAndWithoutConnect) {
  StartHost();
  double ms = TimeMs([] { EXPECT_EQ(Dll().Disconnect(), 0); });
  EXPECT_LT(ms, 600);
  EXPECT_TRUE(HookRecorder::Events().empty()) << "Disconnect without Connect reached the host";

  for (int round = 0; round < 2; ++round) {
    HookRecorder::Clear();
    ASSERT_EQ(Dll().Connect(), 0);
    EXPECT_TRUE(WaitForMoreSamples(2048, 3000)) << "round " << round;
    EXPECT_EQ(Dll().Disconnect(), 0);
    std::vector<std::string> logs = Logs();
    ASSERT_GE(logs.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(logs.end() - 3, logs.end()), kExitLines);
    size_t events = HookRecorder::Events().size();
    ms = TimeMs([] { EXPECT_EQ(Dll().Disconnect(), 0); });
    EXPECT_LT(ms, 600);
    EXPECT_EQ(HookRecorder::Events().size(), events) << "the second Disconnect reached the host";
  }
  EXPECT_TRUE(device.LogHas("state terminal (reset by 0f)"));

  // Connect twice while streaming: the first thread is stopped before its
  // port is closed, and the second connection streams.
  ASSERT_EQ(Dll().Connect(), 0);
  ASSERT_TRUE(WaitForMoreSamples(2048, 3000));
  HookRecorder::Clear();
  ASSERT_EQ(Dll().Connect(), 0) << testing::PrintToString(Logs());
  EXPECT_EQ(CountLogs("RX thread exit"), 1);
  EXPECT_TRUE(WaitForMoreSamples(2048, 3000)) << "no samples after the second Connect";
  EXPECT_EQ(Dll().Disconnect(), 0);
  EXPECT_EQ(CountLogs("RX thread exit"), 2);
}

// Emulator: bitbang mode, ramp. A fresh process: nothing is hooked yet.
TEST_F(WineFaults, ExportsBeforeSetCallbacks) {
  ScopeSettings settings{};
  EXPECT_EQ(Dll().GetWavedeckSettings(&settings), 0);
  const DeviceCapabilities* caps = nullptr;
  Dll().GetDeviceCapabilities(&caps);
  EXPECT_NE(caps, nullptr);
  int32_t offset = -1;
  float gain = 0;
  EXPECT_EQ(Dll().GetCalibration(0, 0, &offset, &gain), 0);
  EXPECT_EQ(Dll().SetTriggerMode(3), 0);
  EXPECT_EQ(Dll().SetTriggerLevel(10), 0);
  EXPECT_EQ(Dll().SetTriggerSource(0, 1), 0);
  EXPECT_EQ(Dll().SetBufferSize(9), -1);
  EXPECT_EQ(Dll().SetBufferSize(0), 0);
  EXPECT_EQ(Dll().ManualTrigger(), 0);
  EXPECT_EQ(Dll().Run(1), 0);
  // Connect works with no hooks: the device is put into its stream and
  // taken out again by Disconnect, and nothing is called.
  EXPECT_EQ(Dll().Connect(), 0);
  EXPECT_TRUE(device.WaitForLog("state streaming", 2000));
  Sleep(300);
  EXPECT_EQ(Dll().Disconnect(), 0);
  EXPECT_TRUE(device.WaitForLog("state terminal (reset by 0f)", 1000));

  HookRecorder::Install(Dll().SetCallbacks);
  HookRecorder::Clear();
  ASSERT_EQ(Dll().Connect(), 0);
  EXPECT_EQ(ConnectCalls(), std::vector<std::string>{"2 Bus Pirate"});
  EXPECT_TRUE(WaitForMoreSamples(2048, 3000));
  EXPECT_EQ(Dll().Disconnect(), 0);
  EXPECT_FALSE(HookRecorder::sawWrongCookie);
}

}  // namespace
