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
#include "host_interface/plugin_api.h"
#include "host_interface/settings.h"
#include "model_scenarios.h"
#include "native_port_fixture.h"

namespace models {
namespace {

constexpr int kCom = 5;
using Args = std::vector<std::string>;

const Plugin kPlugin = {&::Connect,         &::Disconnect,    &::Run,
                        &::SetTriggerMode,  &::SetBufferSize, &::SetTriggerLevel,
                        &::SetTriggerSource};
const Args kBp5Sine = {"--model", "bp5", "--pin",    "3",   "--wave",      "sine",
                       "--freq",  "20",  "--offset", "512", "--amplitude", "300"};

Args With(Args args, const Args& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

class NativeBench : public Bench {
 public:
  explicit NativeBench(const std::string& dir) : dir_(dir) {}
  void Plug(const Args& args) { first_ = Start(args, "device.log"); }
  std::string DeviceLog() const override { return first_ ? first_->log() : ""; }
  // The first device may still be there (it never hangs up by itself):
  // then it is unplugged here.
  bool PlugInV3(int timeoutMs) override {
    if (first_ && !first_->wait_for_log("exit ", 1)) first_->stop();
    if (first_ && !first_->wait_for_log("summary ", timeoutMs)) return false;
    v3_ = Start({"--bitbang", "--wave", "ramp"}, "v3.log");
    return v3_ != nullptr;
  }
  std::string V3Log() const override { return v3_ ? v3_->log() : ""; }
  void LeaveStreaming() override {
    const int fd = ::open((dir_ + "/com" + std::to_string(kCom)).c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios raw{};
    tcgetattr(fd, &raw);
    cfmakeraw(&raw);
    tcsetattr(fd, TCSANOW, &raw);
    const std::string start = std::string(20, '\0') + "\x15";
    EXPECT_EQ(::write(fd, start.data(), start.size()), static_cast<ssize_t>(start.size()));
    ::close(fd);
  }

 private:
  std::unique_ptr<emutest::Emulator> Start(const Args& args, const char* log) {
    return device_test::StartLinked(args, dir_ + "/com" + std::to_string(kCom), dir_ + "/" + log);
  }
  std::string dir_;
  std::unique_ptr<emutest::Emulator> first_, v3_;
};

class NativeModels : public device_test::NativePortTest<kCom> {
 protected:
  void TearDown() override {
    device_test::NativePortTest<kCom>::TearDown();
    voltlink::ioPin = 0;
  }
  NativeBench bench{dir.path()};
};

TEST_F(NativeModels, V3InWindowsBurstsFreeRunsAMinuteLosslessly) {
  bench.Plug({"--wave", "ramp", "--burst-bytes", "3968"});
  const DeviceStream device = FreeRunLossless(kPlugin, bench, 60, kNominalRate);
  RateLine(device, false);
}

TEST_F(NativeModels, V4FreeRunsAMinuteLosslesslyAndItsRateIsLogged) {
  bench.Plug({"--model", "v4", "--wave", "ramp"});
  const DeviceStream device = FreeRunLossless(kPlugin, bench, 60, 6400);
  RateLine(device, true);
}

TEST_F(NativeModels, V3WhoseFirstStreamByteComesAloneAndLateStreams) {
  bench.Plug({"--bitbang", "--wave", "dc", "--offset", "300", "--first-byte-late", "80"});
  FirstStreamByteAloneAndLate(kPlugin, bench);
}

TEST_F(NativeModels, V4WhoseFirstStreamByteComesAloneAndLateStreams) {
  bench.Plug(
      {"--model", "v4", "--bitbang", "--wave", "dc", "--offset", "300", "--first-byte-late", "80"});
  FirstStreamByteAloneAndLate(kPlugin, bench);
}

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

TEST_F(NativeModels, Bp5SlowSineStartsBuffersAtItsRisingCrossings) {
  voltlink::ioPin = 3;
  bench.Plug({"--model", "bp5", "--pin", "3", "--wave", "sine", "--freq", "1"});
  SlowSineStartsBuffersAtItsRisingCrossings(kPlugin, false);
}

TEST_F(NativeModels, ConnectToADeviceLeftStreamingByAnotherHost) {
  bench.Plug({"--wave", "ramp"});
  ConnectToADeviceLeftStreaming(kPlugin, bench);
}

}  // namespace
}  // namespace models
