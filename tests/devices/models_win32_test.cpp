// The plug-in against each Bus Pirate model on the real DLL under Wine.
// run_wine_device.sh starts the model a case needs as COM<n> (the options are in
// tests/devices/CMakeLists.txt) and, with --replug, a v3 in its place once it has
// gone; run any other way, the cases skip.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "bp5_scenarios.h"
#include "com_port_writer.h"
#include "fast_link_scenarios.h"
#include "model_scenarios.h"
#include "voltlink_dll.h"

namespace models {
namespace {

// Runs the shared scenario bodies on the loaded DLL, against a device that is already on the port
// when the process starts. The bench therefore launches nothing: it finds the logs through
// environment variables, rereads them on request and writes to the port only to leave a stream
// running. WineModels skips without that environment; otherwise it installs the hooks, has the DLL
// load its settings and fills the export table before a body runs. Durations, fault counts and
// periods passed to the bodies must match the device options kept outside this source.
class WineBench : public Bench {
 public:
  // Must succeed before the other methods are used, as they rely on the paths and the port
  // variable it checks.
  bool FromEnvironment() {
    const char* log = std::getenv("VOLTLINK_TEST_DEVICE_LOG");
    if (!std::getenv("VOLTLINK_TEST_COM") || !log) return false;
    log_ = log;
    // The v3's log sits beside the first: "run/device.log" gives "run/device2.log". The given path
    // is expected to end in device.log.
    v3Log_ = log_.substr(0, log_.rfind("device.log")) + "device2.log";
    return true;
  }
  // Read afresh on every call, so a polling scenario sees the lines the emulator has added since.
  std::string DeviceLog() const override { return testing_support::ReadWholeFile(log_); }
  // Only watches for the v3's "start " line; the swap itself is made by the script that runs the
  // test.
  bool PlugInV3(int timeoutMs) override {
    return WaitUntil([&] { return V3Log().find("start ") != std::string::npos; }, timeoutMs);
  }
  std::string V3Log() const override { return testing_support::ReadWholeFile(v3Log_); }
  void LeaveStreaming() override {
    std::string error;
    // FromEnvironment has already required this variable, so getenv does not return null here. The
    // bytes are twenty zeros and 0x15, as in the native bench.
    EXPECT_TRUE(device_test::WriteToComPort(std::atoi(std::getenv("VOLTLINK_TEST_COM")),
                                            std::string(20, '\0') + "\x15", &error))
        << error;
  }

 private:
  std::string log_, v3Log_;
};

class WineModels : public testing::Test {
 protected:
  void SetUp() override {
    // The skip leaves SetUp at once and the body does not run, but GoogleTest still calls
    // TearDown, with the export table empty.
    if (!bench.FromEnvironment())
      GTEST_SKIP() << "needs the device emulator: run through run_wine_device.sh";
    // Installed before the first call that may report something, so the DLL has its callbacks from
    // then on.
    HookRecorder::Install(Dll().SetCallbacks);
    ScopeSettings settings{};
    Dll().GetWavedeckSettings(&settings);  // as the host does: loads the COM port number
    // Drops whatever loading the settings recorded, so that scenarios which count events or
    // samples from the start see only their own.
    HookRecorder::Clear();
    // Filled by position in the order of Plugin's members; several share a signature, so the
    // compiler would not notice a swap.
    plugin = {Dll().Connect,          Dll().Disconnect,       Dll().Run,
              Dll().SetTriggerMode,   Dll().SetBufferSize,    Dll().SetTriggerLevel,
              Dll().SetTriggerSource, Dll().SetSamplingPeriod};
  }
  void TearDown() override {
    // A body that stopped at a failed ASSERT may still be connected, so this disconnects once
    // more, even after a scenario that did so itself. The pointer is null when SetUp skipped.
    if (plugin.Disconnect) plugin.Disconnect();
  }

  WineBench bench;
  // The braces set every pointer to null, which TearDown's check depends on.
  Plugin plugin{};
};

TEST_F(WineModels, V3InWindowsBurstsFreeRunsAMinuteLosslessly) {
  const DeviceStream device = FreeRunLossless(plugin, bench, 60, kNominalRate);
  RateLine(device, false);
}

TEST_F(WineModels, V4FreeRunsAMinuteLosslesslyAndItsRateIsLogged) {
  const DeviceStream device = FreeRunLossless(plugin, bench, 60, 6400);
  RateLine(device, true);
}

TEST_F(WineModels, V3WhoseFirstStreamByteComesAloneAndLateStreams) {
  FirstStreamByteAloneAndLate(plugin, bench);
}

TEST_F(WineModels, V4WhoseFirstStreamByteComesAloneAndLateStreams) {
  FirstStreamByteAloneAndLate(plugin, bench);
}

TEST_F(WineModels, V3StreamsThenFallsSilentAndTheLineSaysSo) { StreamThenSilence(plugin, 3); }

TEST_F(WineModels, Bp5LegacyIsRefusedWithTheAdviceAndAV3ThenStreams) {
  Bp5LegacyRefusedThenAV3(plugin, bench);
}

// The Bus Pirate 5 cases read IO3: their voltlink.cfg says so ("IoPin").
TEST_F(WineModels, Bp5SineOnItsPinAtItsLevelsAndFrequency) {
  Bp5SineAtItsLevelsAndFrequency(plugin, bench);
}

TEST_F(WineModels, Bp5EveryTriggerModeAndConnectAgain) { Bp5TriggerModes(plugin, bench); }

TEST_F(WineModels, Bp5StaleErrorAndCutRepliesGiveNoWrongSample) {
  Bp5RepliesWithoutAReading(plugin, bench);
}

// Under Wine the vanished port shows at the first quiet read's presence check.
TEST_F(WineModels, Bp5UnpluggedThenAV3ConnectsWithoutDisconnect) {
  // Allows 20 s for the read error to be logged, against 5 s on the native build.
  ConnectAfterUnplug(plugin, bench, 20000);
}

// Two faults allow at most 6 wrong and 6 missing samples in the whole run.
TEST_F(WineModels, ALostAndAStrayByteHealWithinAFewSamples) { LineFaultsHeal(plugin, bench, 2); }

// Under Wine a vanished port answers reads with nothing until the read's
// full timeout (about 10.3 s) before the presence check fails.
TEST_F(WineModels, ConnectAfterAnUnplugWithoutDisconnectStreamsAgain) {
  // The 20 s limit leaves room for one full read timeout and a slow machine on top.
  ConnectAfterUnplug(plugin, bench, 20000);
}

TEST_F(WineModels, V3ConnectsAtOnceAfterEachDisconnect) {
  ConnectAtOnceAfterEachDisconnect(plugin, 5);
}

TEST_F(WineModels, V3SlowToRebootConnectsAtOnceAfterEachDisconnect) {
  ConnectAtOnceAfterEachDisconnect(plugin, 3);
}

TEST_F(WineModels, V4ConnectsAtOnceAfterEachDisconnect) {
  ConnectAtOnceAfterEachDisconnect(plugin, 5);
}

// The limit for 20 attempts is 19 * 90 + 600 = 2310 ms, measured here through Wine's serial port
// as well.
TEST_F(WineModels, FirstConnectAtThePromptTakesItsOldTime) {
  FirstConnectTakesItsOldTime(plugin, 20);
}

TEST_F(WineModels, FirstConnectInBitbangModeTakesItsOldTime) {
  FirstConnectTakesItsOldTime(plugin, 1);
}

TEST_F(WineModels, SlowSineStartsBuffersAtItsRisingCrossings) {
  SlowSineStartsBuffersAtItsRisingCrossings(plugin, true);
}

TEST_F(WineModels, Bp5SlowSineStartsBuffersAtItsRisingCrossings) {
  SlowSineStartsBuffersAtItsRisingCrossings(plugin, false);
}

TEST_F(WineModels, ConnectToADeviceLeftStreamingByAnotherHost) {
  ConnectToADeviceLeftStreaming(plugin, bench);
}

// ---- the faster links (each case's device in tests/devices/CMakeLists.txt) ----

struct FastCase {
  // Carries no device options, unlike the native table; the name is what ties a case to the device
  // started for it.
  const char* name;
  uint32_t period;
  double seconds;
  double connectMs;
};
void PrintTo(const FastCase& c, std::ostream* os) { *os << c.name; }

class WineFastLink : public WineModels, public testing::WithParamInterface<FastCase> {};

TEST_P(WineFastLink, StreamsLosslesslyAndLeaves115200) {
  FastPeriodStreams(plugin, bench, GetParam().period, GetParam().seconds, GetParam().connectMs);
}

// A name ends up in the full test name, as in
// Periods/WineFastLink.StreamsLosslesslyAndLeaves115200/bitbang_1M, so renaming a row also changes
// what selects it from outside.
const FastCase kFastCases[] = {
    {"prompt_1M_a_minute", 1, 60, kPromptConnectMs + kFastExtraMs},
    {"prompt_2M_a_minute", 2, 60, kPromptConnectMs + kFastExtraMs},
    {"bitbang_1M", 1, 5, kBitbangConnectMs + kFastExtraMs},
    {"bitbang_2M", 2, 5, kBitbangConnectMs + kFastExtraMs},
    {"left_streaming_2M", 2, 5, kBitbangConnectMs + kFastExtraMs},
};
INSTANTIATE_TEST_SUITE_P(Periods, WineFastLink, testing::ValuesIn(kFastCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct LeftCase {
  const char* name;
  uint32_t period;
};
void PrintTo(const LeftCase& c, std::ostream* os) { *os << c.name; }

// A derived fixture of its own lets this suite have LeftCase as its parameter while keeping
// WineModels' SetUp and TearDown.
class WineLeftFast : public WineModels, public testing::WithParamInterface<LeftCase> {};

TEST_P(WineLeftFast, IsFoundAndReset) {
  LeftAtAFastRateIsRecovered(plugin, bench, GetParam().period);
}

// The period is the one chosen for the new Connect; the state in the name is the device's, and
// nothing here sets it up.
const LeftCase kLeftCases[] = {
    {"streaming_at_2M_then_period_0", 0},
    {"bitbang_at_2M_then_period_1", 1},
    {"prompt_at_1M_then_period_2", 2},
};
INSTANTIATE_TEST_SUITE_P(States, WineLeftFast, testing::ValuesIn(kLeftCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The last argument is the frequency the device must be playing, in Hz, and the one before it the
// period index.
TEST_F(WineModels, SineAt1kHzOnThe49kAxis) { SineOnTheFastAxis(plugin, 1, 1000); }

TEST_F(WineModels, SineAt2kHzOnThe89kAxis) { SineOnTheFastAxis(plugin, 2, 2000); }

TEST_F(WineModels, V4AtAFastPeriodIsExplained) { V4AtAFastPeriodIsExplained(plugin, 1); }

TEST_F(WineModels, Bp5AtAFastPeriodIsExplained) { Bp5AtAFastPeriodIsExplained(plugin, 2); }

TEST_F(WineModels, PeriodChosenWhileConnectedTakesEffectAtTheNextConnect) {
  ChosenWhileConnectedTakesEffectAtTheNextConnect(plugin, bench);
}

}  // namespace
}  // namespace models
