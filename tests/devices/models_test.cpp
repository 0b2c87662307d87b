// The plug-in against each Bus Pirate model on the native build: the
// emulator on a pty is the device, reached as COM5 through
// $VOLTLINK_SERIAL_DIR; each case starts the model it needs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <memory>

#include "bp5_scenarios.h"
#include "emulator_process.h"
#include "fast_link_scenarios.h"
#include "host_interface/plugin_api.h"
#include "host_interface/settings.h"
#include "model_scenarios.h"
#include "native_port_fixture.h"
#include "scope/serial_link.h"

namespace models {
namespace {

// Runs the shared scenario bodies on the linked library. A case builds a device from its option
// list and starts it through NativeBench, then passes kPlugin and the bench to a body that drives
// the exports and judges what the host hooks and the device log recorded. Options and scenario
// arguments describe the same device from two sides, so they have to change together. NativeModels
// gives each case its own bench and resets the library's global settings afterwards. The
// parameterised suites at the end repeat two bodies over tables of link rates and starting states.
constexpr int kCom = 5;
using Args = std::vector<std::string>;

// Filled by position, so the order must follow Plugin's members. Connect and Disconnect share a
// signature, as do Run, SetTriggerMode and SetBufferSize: swapping two of these would still
// compile.
const Plugin kPlugin = {&::Connect,          &::Disconnect,       &::Run,
                        &::SetTriggerMode,   &::SetBufferSize,    &::SetTriggerLevel,
                        &::SetTriggerSource, &::SetSamplingPeriod};
// The pin given here has to agree with voltlink::ioPin, which the cases using this list set to 3
// before they connect.
const Args kBp5Sine = {"--model", "bp5", "--pin",    "3",   "--wave",      "sine",
                       "--freq",  "20",  "--offset", "512", "--amplitude", "300"};

// Takes the base list by value, so the shared constants stay as they are and the extra options
// land after the base ones.
Args With(Args args, const Args& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

class NativeBench : public Bench {
 public:
  explicit NativeBench(const std::string& dir) : dir_(dir) {}
  // Meant to be called once per case: the new device is started before the assignment lets go of
  // an earlier one, and both would use the same port path.
  void Plug(const Args& args) { first_ = Start(args, "device.log"); }
  // Empty before Plug, so a scenario that polls the log finds no match instead of following a null
  // pointer.
  std::string DeviceLog() const override { return first_ ? first_->log() : ""; }
  // The first device may still be there (it never hangs up by itself):
  // then it is unplugged here.
  bool PlugInV3(int timeoutMs) override {
    // The wait of 1 only asks whether the device has already logged its exit; one that hung up by
    // itself is not stopped again.
    if (first_ && !first_->wait_for_log("exit ", 1)) first_->stop();
    // Both devices use the same port path, so the v3 must not start before the first one has
    // logged its summary. A timeout returns false, which ends the scenario at its ASSERT.
    if (first_ && !first_->wait_for_log("summary ", timeoutMs)) return false;
    v3_ = Start({"--bitbang", "--wave", "ramp"}, "v3.log");
    return v3_ != nullptr;
  }
  std::string V3Log() const override { return v3_ ? v3_->log() : ""; }
  void LeaveStreaming() override {
    // O_NOCTTY keeps the pty from becoming the test process's controlling terminal.
    const int fd = ::open((dir_ + "/com" + std::to_string(kCom)).c_str(), O_RDWR | O_NOCTTY);
    // A failed ASSERT leaves only this function; the calling scenario goes on and then fails
    // waiting for "state streaming".
    ASSERT_GE(fd, 0);
    termios raw{};
    tcgetattr(fd, &raw);
    // Without raw mode the terminal would echo the device's own stream back to it and could
    // translate bytes on the way out.
    cfmakeraw(&raw);
    tcsetattr(fd, TCSANOW, &raw);
    // Twenty zeros bring a device at its prompt into bitbang mode and 0x15 starts the stream. The
    // zeros need the counted constructor, since a plain literal would end at its first zero.
    const std::string start = std::string(20, '\0') + "\x15";
    EXPECT_EQ(::write(fd, start.data(), start.size()), static_cast<ssize_t>(start.size()));
    ::close(fd);
  }

 private:
  // Each device gets its own log name, so the bytes a scenario checks in the v3's log cannot come
  // from the first device.
  std::unique_ptr<emutest::Emulator> Start(const Args& args, const char* log) {
    return device_test::StartLinked(args, dir_ + "/com" + std::to_string(kCom), dir_ + "/" + log);
  }
  std::string dir_;
  std::unique_ptr<emutest::Emulator> first_, v3_;
};

class NativeModels : public device_test::NativePortTest<kCom> {
 protected:
  // These settings are globals that outlive a case: without the reset, a case after a Bus Pirate 5
  // one would start with pin 3 instead of 0.
  void TearDown() override {
    device_test::NativePortTest<kCom>::TearDown();
    voltlink::ioPin = 0;
    voltlink::linkRateIndex = 0;
  }
  // The base class is constructed first, so its directory already exists when the bench copies the
  // path.
  NativeBench bench{dir.path()};
};

TEST_F(NativeModels, V3InWindowsBurstsFreeRunsAMinuteLosslessly) {
  bench.Plug({"--wave", "ramp", "--burst-bytes", "3968"});
  const DeviceStream device = FreeRunLossless(kPlugin, bench, 60, kNominalRate);
  RateLine(device, false);
}

// At 6400 samples a second, 60 s make a target of 384,000 samples, and the scenario waits at most
// 60 * 1500 ms = 90 s for them.
TEST_F(NativeModels, V4FreeRunsAMinuteLosslesslyAndItsRateIsLogged) {
  bench.Plug({"--model", "v4", "--wave", "ramp"});
  const DeviceStream device = FreeRunLossless(kPlugin, bench, 60, 6400);
  RateLine(device, true);
}

// The scenario requires every sample to be 300 and exactly one zero before 0x15, hence the
// constant wave and a device already in bitbang mode; a prompt would be sent more zeros.
TEST_F(NativeModels, V3WhoseFirstStreamByteComesAloneAndLateStreams) {
  bench.Plug({"--bitbang", "--wave", "dc", "--offset", "300", "--first-byte-late", "80"});
  FirstStreamByteAloneAndLate(kPlugin, bench);
}

TEST_F(NativeModels, V4WhoseFirstStreamByteComesAloneAndLateStreams) {
  bench.Plug(
      {"--model", "v4", "--bitbang", "--wave", "dc", "--offset", "300", "--first-byte-late", "80"});
  FirstStreamByteAloneAndLate(kPlugin, bench);
}

// The 3 in the options and the 3 passed on must agree: the logged duration has to lie within 0.6 s
// of it, from 2.4 to 3.6.
TEST_F(NativeModels, V3StreamsThenFallsSilentAndTheLineSaysSo) {
  bench.Plug({"--bitbang", "--wave", "ramp", "--silent-after", "3"});
  StreamThenSilence(kPlugin, 3);
}

TEST_F(NativeModels, Bp5LegacyIsRefusedWithTheAdviceAndAV3ThenStreams) {
  bench.Plug({"--model", "bp5-legacy"});
  Bp5LegacyRefusedThenAV3(kPlugin, bench);
}

TEST_F(NativeModels, Bp5SineOnItsPinAtItsLevelsAndFrequency) {
  voltlink::ioPin = 3;
  bench.Plug(kBp5Sine);
  Bp5SineAtItsLevelsAndFrequency(kPlugin, bench);
}

TEST_F(NativeModels, Bp5EveryTriggerModeAndConnectAgain) {
  voltlink::ioPin = 3;
  bench.Plug(kBp5Sine);
  Bp5TriggerModes(kPlugin, bench);
}

TEST_F(NativeModels, Bp5StaleErrorAndCutRepliesGiveNoWrongSample) {
  voltlink::ioPin = 3;
  bench.Plug(With(kBp5Sine, {"--stale-reply", "--error-at", "300", "--cut-at", "600"}));
  Bp5RepliesWithoutAReading(kPlugin, bench);
}

TEST_F(NativeModels, Bp5UnpluggedThenAV3ConnectsWithoutDisconnect) {
  bench.Plug({"--model", "bp5", "--hangup-after", "1"});
  ConnectAfterUnplug(kPlugin, bench, 5000);
}

// A sample is two bytes, so the faults fall near samples 10,000 and 20,000. The scenario collects
// at least 30,000, which leaves the last 5,000 beyond both. Two faults allow up to 6 wrong and 6
// missing samples.
TEST_F(NativeModels, ALostAndAStrayByteHealWithinAFewSamples) {
  bench.Plug(
      {"--bitbang", "--wave", "ramp", "--drop-byte-at", "20001", "--insert-byte-at", "40000"});
  LineFaultsHeal(kPlugin, bench, 2);
}

TEST_F(NativeModels, ConnectAfterAnUnplugWithoutDisconnectStreamsAgain) {
  bench.Plug({"--bitbang", "--wave", "ramp", "--hangup-after", "0.5"});
  ConnectAfterUnplug(kPlugin, bench, 5000);
}

TEST_F(NativeModels, V3ConnectsAtOnceAfterEachDisconnect) {
  bench.Plug({"--wave", "ramp"});
  ConnectAtOnceAfterEachDisconnect(kPlugin, 5);
}

TEST_F(NativeModels, V3SlowToRebootConnectsAtOnceAfterEachDisconnect) {
  bench.Plug({"--wave", "ramp", "--reset-ms", "100"});
  ConnectAtOnceAfterEachDisconnect(kPlugin, 3);
}

TEST_F(NativeModels, V4ConnectsAtOnceAfterEachDisconnect) {
  bench.Plug({"--model", "v4", "--wave", "ramp"});
  ConnectAtOnceAfterEachDisconnect(kPlugin, 5);
}

// Twenty attempts give a limit of 19 * 90 + 600 = 2310 ms; the bitbang case below, with one
// attempt, gets 600 ms.
TEST_F(NativeModels, FirstConnectAtThePromptTakesItsOldTime) {
  bench.Plug({"--wave", "ramp"});
  FirstConnectTakesItsOldTime(kPlugin, 20);
}

TEST_F(NativeModels, FirstConnectInBitbangModeTakesItsOldTime) {
  bench.Plug({"--bitbang", "--wave", "ramp"});
  FirstConnectTakesItsOldTime(kPlugin, 1);
}

TEST_F(NativeModels, SlowSineStartsBuffersAtItsRisingCrossings) {
  bench.Plug({"--wave", "sine", "--freq", "1"});
  SlowSineStartsBuffersAtItsRisingCrossings(kPlugin, true);
}

// Passes false because this model's samples are interpolated: a buffer may open up to 3 counts
// below the level instead of exactly on it.
TEST_F(NativeModels, Bp5SlowSineStartsBuffersAtItsRisingCrossings) {
  voltlink::ioPin = 3;
  bench.Plug({"--model", "bp5", "--pin", "3", "--wave", "sine", "--freq", "1"});
  SlowSineStartsBuffersAtItsRisingCrossings(kPlugin, false);
}

// The device starts at its prompt; the scenario itself sets it streaming through LeaveStreaming
// before the plug-in connects.
TEST_F(NativeModels, ConnectToADeviceLeftStreamingByAnotherHost) {
  bench.Plug({"--wave", "ramp"});
  ConnectToADeviceLeftStreaming(kPlugin, bench);
}

// ---- the faster links ------------------------------------------------------

struct FastCase {
  const char* name;
  Args device;
  uint32_t period;
  double seconds;    // of the stream
  double connectMs;  // the index-0 bound from the same state, plus what a fast link adds
};
// GoogleTest finds this by argument type and prints the case name; otherwise a failure would show
// the struct's raw bytes. It must stay in FastCase's namespace.
void PrintTo(const FastCase& c, std::ostream* os) { *os << c.name; }

class NativeFastLink : public NativeModels, public testing::WithParamInterface<FastCase> {};

TEST_P(NativeFastLink, StreamsLosslesslyAndLeaves115200) {
  bench.Plug(GetParam().device);
  FastPeriodStreams(kPlugin, bench, GetParam().period, GetParam().seconds, GetParam().connectMs);
}

// Has to stay above the tables that copy it: globals in one source file are initialised from top
// to bottom.
const Args kRamp = {"--wave", "ramp"};
// The names become part of the test names, so they must be unique and use only letters, digits and
// underscores. Cases that start in bitbang mode or streaming get the shorter connect limit, as
// they need no prompt to count zeros.
const FastCase kFastCases[] = {
    {"prompt_1M_a_minute", kRamp, 1, 60, kPromptConnectMs + kFastExtraMs},
    {"prompt_2M_a_minute", kRamp, 2, 60, kPromptConnectMs + kFastExtraMs},
    {"bitbang_1M", With(kRamp, {"--bitbang"}), 1, 5, kBitbangConnectMs + kFastExtraMs},
    {"bitbang_2M", With(kRamp, {"--bitbang"}), 2, 5, kBitbangConnectMs + kFastExtraMs},
    {"left_streaming_1M", With(kRamp, {"--streaming"}), 1, 5, kBitbangConnectMs + kFastExtraMs},
    {"left_streaming_2M", With(kRamp, {"--streaming"}), 2, 5, kBitbangConnectMs + kFastExtraMs},
};
INSTANTIATE_TEST_SUITE_P(Periods, NativeFastLink, testing::ValuesIn(kFastCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct LeftCase {
  const char* name;
  Args device;
  uint32_t period;
};
void PrintTo(const LeftCase& c, std::ostream* os) { *os << c.name; }

class NativeLeftFast : public NativeModels, public testing::WithParamInterface<LeftCase> {};

TEST_P(NativeLeftFast, IsFoundAndReset) {
  bench.Plug(GetParam().device);
  LeftAtAFastRateIsRecovered(kPlugin, bench, GetParam().period);
}

// The --brg option sets the rate the device was left at, 3 for the 1M names and 1 for the 2M
// names. The last field is the period chosen for the new Connect, which differs from that rate in
// every row.
const LeftCase kLeftCases[] = {
    {"streaming_at_1M_then_period_0", With(kRamp, {"--brg", "3", "--streaming"}), 0},
    {"streaming_at_2M_then_period_0", With(kRamp, {"--brg", "1", "--streaming"}), 0},
    {"bitbang_at_2M_then_period_1", With(kRamp, {"--brg", "1", "--bitbang"}), 1},
    {"prompt_at_1M_then_period_2", With(kRamp, {"--brg", "3"}), 2},
    {"streaming_at_2M_then_period_1", With(kRamp, {"--brg", "1", "--streaming"}), 1},
};
INSTANTIATE_TEST_SUITE_P(States, NativeLeftFast, testing::ValuesIn(kLeftCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The last argument repeats --freq, and the one before it is the period index: 1 for the 49k axis,
// 2 for the 89k axis in the next case.
TEST_F(NativeModels, SineAt1kHzOnThe49kAxis) {
  bench.Plug({"--wave", "sine", "--freq", "1000"});
  SineOnTheFastAxis(kPlugin, 1, 1000);
}

TEST_F(NativeModels, SineAt2kHzOnThe89kAxis) {
  bench.Plug({"--wave", "sine", "--freq", "2000"});
  SineOnTheFastAxis(kPlugin, 2, 2000);
}

// The case and the scenario can share a name because GoogleTest puts the fixture's name into the
// class it generates, so the call still reaches the function.
TEST_F(NativeModels, V4AtAFastPeriodIsExplained) {
  bench.Plug({"--model", "v4", "--wave", "ramp"});
  V4AtAFastPeriodIsExplained(kPlugin, 1);
}

TEST_F(NativeModels, Bp5AtAFastPeriodIsExplained) {
  voltlink::ioPin = 3;
  bench.Plug(kBp5Sine);
  Bp5AtAFastPeriodIsExplained(kPlugin, 2);
}

TEST_F(NativeModels, PeriodChosenWhileConnectedTakesEffectAtTheNextConnect) {
  bench.Plug({"--wave", "ramp", "--bitbang"});
  ChosenWhileConnectedTakesEffectAtTheNextConnect(kPlugin, bench);
}

}  // namespace
}  // namespace models
