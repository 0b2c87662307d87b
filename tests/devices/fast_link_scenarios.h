// The faster links of a Bus Pirate v3 end to end, chosen as the host
// chooses a sampling period: Connect from each state a device can be in,
// the stream lossless at the link's rate, the time axis right, the device
// back at 115200 after Disconnect; what a v4 and a Bus Pirate 5 say; the
// recovery of a device an earlier host left at a fast rate. One body per
// scenario, run natively and under Wine on the real DLL.
#pragma once

#include <string>
#include <vector>

#include "measurements.h"
#include "model_scenarios.h"
#include "protocol/link_rates.h"

namespace models {

const char kBringing[] = "Bringing the link to ";
const char kFoundFast[] = "Found the device at ";
const char kNeedsV3[] = "The ";  // "The 49000 samples/s period needs a Bus Pirate v3 ..."
const char kOwnPace[] = "This device streams at its own pace";
// What Connect may cost at the index-0 period, by where the device starts
// (FirstConnectTakesItsOldTime's bounds), and what a fast one may add.
constexpr double kPromptConnectMs = 19 * 90.0 + 600, kBitbangConnectMs = 600;
constexpr double kFastExtraMs = 300;

inline std::string DeviceEvents(const Bench& bench, const std::string& kind) {
  std::string all;
  std::istringstream lines(bench.DeviceLog());
  for (std::string line; std::getline(lines, line);)
    if (line.find(" " + kind + " ") != std::string::npos) all += line + "\n";
  return all;
}

// The device's "garbled" lines whose host bytes hold a space.
inline std::string SpacesAtAnotherRate(const Bench& bench) {
  std::string found;
  std::istringstream lines(DeviceEvents(bench, "garbled"));
  for (std::string line; std::getline(lines, line);) {
    // "… garbled host at R baud, device at R: 20 00 heard as …"
    const size_t from = line.find(": ", line.find("device at")), to = line.find(" heard as");
    if (from == std::string::npos || to == std::string::npos || to < from) continue;
    const std::string sent = " " + line.substr(from + 2, to - from - 2) + " ";
    if (sent.find(" 20 ") != std::string::npos) found += line + "\n";
  }
  return found;
}

inline bool WaitForDeviceLog(const Bench& bench, const std::string& text, int ms) {
  return WaitUntil([&] { return bench.DeviceLog().find(text) != std::string::npos; }, ms);
}

// The device's first stream after its UART changed: its rate and losses.
inline bool StreamAfterTheSwitch(const Bench& bench, DeviceStream& out) {
  std::istringstream lines(bench.DeviceLog());
  bool switched = false;
  double started = -1;
  for (std::string line; std::getline(lines, line);) {
    const size_t sp = line.find(' ');
    if (sp == std::string::npos) continue;
    const std::string what = line.substr(sp + 1);
    const double ms = std::atof(line.substr(0, sp).c_str());
    if (what.rfind("baud BRG", 0) == 0) switched = true;
    if (switched && what.rfind("state streaming", 0) == 0) started = ms;
    if (started >= 0 && what.rfind("stream sent=", 0) == 0 && ms > started) {
      out.lost = std::atoll(what.c_str() + what.find("dropped=") + 8);
      out.rate = std::atoll(what.c_str() + what.find("sent=") + 5) / ((ms - started) / 1000.0);
      return true;
    }
  }
  return false;
}

// Connect at `period` from wherever the device was started, within
// `connectMs`; `seconds` of the ramp, every sample once, at the link's
// pace; no rate line; after Disconnect the device is back at 115200 and a
// Connect at the first period streams there again.
inline void FastPeriodStreams(const Plugin& p, const Bench& bench, uint32_t period, double seconds,
                              double connectMs) {
  const bitbang::LinkRate& link = bitbang::kLinkRates[period];
  ASSERT_EQ(p.SetSamplingPeriod(static_cast<int32_t>(period)), 0);
  p.SetTriggerMode(kFreeRun);
  p.SetBufferSize(kBufferIndex);
  p.Run(1);
  const double ms =
      TimeMs([&] { ASSERT_EQ(p.Connect(), 0) << testing::PrintToString(HookRecorder::Logs()); });
  if (testing::Test::HasFatalFailure()) return;
  std::printf("Connect at %u baud: %.0f ms\n", link.baud, ms);
  EXPECT_LT(ms, connectMs);
  EXPECT_NE(bench.DeviceLog().find("baud BRG " + std::to_string(link.brg) + ": " +
                                   std::to_string(link.baud) + " baud"),
            std::string::npos)
      << bench.DeviceLog().substr(0, 4000);
  const size_t target = static_cast<size_t>(seconds * link.samplesPerSecond);
  EXPECT_TRUE(WaitForSamples(target, static_cast<int>(seconds * 1500 + 2000)))
      << DeliveredSamples().size() << " of " << target;
  EXPECT_EQ(p.Disconnect(), 0);
  const soak::RampChecker checker = CheckRamp();
  EXPECT_TRUE(checker.Clean()) << Describe(checker.Counts());
  DeviceStream device;
  EXPECT_TRUE(WaitUntil([&] { return StreamAfterTheSwitch(bench, device); }, 2000));
  EXPECT_EQ(device.lost, 0) << "the device overran: the host read too slowly";
  EXPECT_NEAR(device.rate, link.samplesPerSecond, 0.01 * link.samplesPerSecond);
  EXPECT_TRUE(LogsStartingWith(kRateLine).empty()) << LogsStartingWith(kRateLine).front();

  // The exit command's reboot brings the UART back to 115200.
  EXPECT_TRUE(WaitForDeviceLog(bench, "reboot up", 2000)) << bench.DeviceLog().substr(0, 4000);
  ASSERT_EQ(p.SetSamplingPeriod(0), 0);
  HookRecorder::Clear();
  ASSERT_EQ(p.Connect(), 0) << testing::PrintToString(HookRecorder::Logs());
  EXPECT_TRUE(WaitForSamples(2 * kBufferSize, 3000));
  EXPECT_EQ(p.Disconnect(), 0);
  EXPECT_TRUE(LogsStartingWith(kBringing).empty());
  EXPECT_TRUE(LogsStartingWith(kFoundFast).empty())
      << "the device was left at the fast rate: " << testing::PrintToString(HookRecorder::Logs())
      << DeviceEvents(bench, "state") << DeviceEvents(bench, "baud")
      << DeviceEvents(bench, "reboot");
}

// A sine at 1 kHz measured on the link's time axis: its frequency within
// 1.5 % (the model's UART runs a little above the nominal rate).
inline void SineOnTheFastAxis(const Plugin& p, uint32_t period, double hz) {
  const bitbang::LinkRate& link = bitbang::kLinkRates[period];
  ASSERT_EQ(p.SetSamplingPeriod(static_cast<int32_t>(period)), 0);
  StartFreeRun(p);
  ASSERT_TRUE(WaitForSamples(2 * link.samplesPerSecond, 8000));
  EXPECT_EQ(p.Disconnect(), 0);
  const std::vector<int16_t> s = DeliveredSamples();
  std::vector<double> volts;
  for (size_t i = s.size() - link.samplesPerSecond; i < s.size(); ++i)
    volts.push_back(s[i] * 6.6 / 1024);
  const capture::Measurements m = capture::Measure(volts, link.samplesPerSecond);
  EXPECT_TRUE(m.periodic) << capture::DescribeMeasurements(m);
  EXPECT_NEAR(m.frequency_hz, hz, 0.015 * hz) << capture::DescribeMeasurements(m);
}

// A device an earlier host left at a fast rate (streaming, in bitbang mode
// or at its prompt) is found and reset by a Connect at any period, which
// then streams at its own link.
inline void LeftAtAFastRateIsRecovered(const Plugin& p, const Bench& bench, uint32_t period) {
  ASSERT_EQ(p.SetSamplingPeriod(static_cast<int32_t>(period)), 0);
  StartFreeRun(p);
  if (testing::Test::HasFatalFailure()) return;
  EXPECT_EQ(LogsStartingWith(kFoundFast).size(), 1u)
      << testing::PrintToString(HookRecorder::Logs());
  EXPECT_TRUE(WaitForSamples(2 * kBufferSize, 3000));
  EXPECT_EQ(p.Disconnect(), 0);
  const soak::RampChecker checker = CheckRamp();
  EXPECT_TRUE(checker.Clean()) << Describe(checker.Counts());
  // Never a byte at a rate whose garbage would act on pins: the device
  // heard no pin or power command (0x40 and up) in bitbang mode, and no
  // space reached it at another rate (zeros first: the space only for a
  // device that still waits for one).
  EXPECT_EQ(DeviceEvents(bench, "pins"), "");
  EXPECT_EQ(SpacesAtAnotherRate(bench), "");
}

// A v4 takes the baud command and keeps its own pace: the plug-in says so
// at Connect, and once the rate is measured it says what the device can do.
inline void V4AtAFastPeriodIsExplained(const Plugin& p, uint32_t period) {
  ASSERT_EQ(p.SetSamplingPeriod(static_cast<int32_t>(period)), 0);
  StartFreeRun(p);
  EXPECT_TRUE(WaitForLogStartingWith("The device answered the baud command whole", 100))
      << testing::PrintToString(HookRecorder::Logs());
  EXPECT_TRUE(WaitForLogStartingWith(kOwnPace, 25000))
      << testing::PrintToString(HookRecorder::Logs());
  const std::vector<std::string> rate = LogsStartingWith(kRateLine);
  ASSERT_EQ(rate.size(), 1u);
  EXPECT_NE(rate[0].find("not " + std::to_string(bitbang::kLinkRates[period].samplesPerSecond)),
            std::string::npos)
      << rate[0];
  EXPECT_EQ(p.Disconnect(), 0);
}

// A Bus Pirate 5 in its binary interface has no faster link: it connects,
// and one line says the time axis is wrong and what to choose.
inline void Bp5AtAFastPeriodIsExplained(const Plugin& p, uint32_t period) {
  ASSERT_EQ(p.SetSamplingPeriod(static_cast<int32_t>(period)), 0);
  StartFreeRun(p);
  EXPECT_TRUE(WaitForSamples(kBufferSize, 5000));
  EXPECT_EQ(p.Disconnect(), 0);
  size_t explained = 0;
  for (const std::string& l : LogsStartingWith(kNeedsV3))
    explained += l.find("needs a Bus Pirate v3") != std::string::npos &&
                 l.find("choose the first sampling period") != std::string::npos;
  EXPECT_EQ(explained, 1u) << testing::PrintToString(HookRecorder::Logs());
}

// Chosen while connected: the stream keeps its link, a line says when the
// choice takes effect, and the next Connect brings it.
inline void ChosenWhileConnectedTakesEffectAtTheNextConnect(const Plugin& p, const Bench& bench) {
  StartFreeRun(p);
  EXPECT_TRUE(WaitForSamples(kBufferSize, 3000));
  ASSERT_EQ(p.SetSamplingPeriod(2), 0);
  EXPECT_TRUE(
      WaitForLogStartingWith("Sampling period 2 (89000 samples/s) chosen: it takes effect "
                             "at the next Connect",
                             100))
      << testing::PrintToString(HookRecorder::Logs());
  EXPECT_EQ(bench.DeviceLog().find("baud BRG"), std::string::npos);
  EXPECT_EQ(p.Disconnect(), 0);
  ASSERT_EQ(p.Connect(), 0) << testing::PrintToString(HookRecorder::Logs());
  EXPECT_TRUE(WaitForDeviceLog(bench, "baud BRG 1: 2000000 baud", 2000));
  EXPECT_EQ(p.Disconnect(), 0);
}

}  // namespace models
