// The plug-in against the emulated Bus Pirate 5 in its binary interface
// (--model bp5) and in legacy binary mode, end to end: one body per
// scenario, run natively and under Wine on the real DLL (model_scenarios.h
// has the shared helpers).
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "measurements.h"
#include "model_scenarios.h"

namespace models {

// The sine the cases ask the emulator for, in counts: 512 +- 300 at 20 Hz,
// on IO3 (the other pins sit at fixed levels, so a wrong pin shows).
constexpr double kSineHz = 20, kSineMid = 512, kSineAmplitude = 300;
// The host's trigger-mode indices.
constexpr uint32_t kAuto = 0, kNormal = 1, kSingle = 2;
constexpr double kVoltsPerCount = 6.6 / 1024;
const char kReadingRate[] = "Bus Pirate 5: ";

inline HostEvent FirstConnect() {
  for (const HostEvent& e : HookRecorder::Events())
    if (e.kind == HostEvent::kConnect) return e;
  return HostEvent{HostEvent::kConnect, "(none)", 0, {}, 0};
}

// The device was sent nothing but zeros and whole frames: never the
// bitbang exit command or anything else that is no status request.
inline void DeviceGotNoExitCommand(const Bench& bench) {
  const std::string received = testing_support::ReceivedBytes(bench.DeviceLog());
  EXPECT_FALSE(received.empty());
  EXPECT_EQ(received.find('\x0f'), std::string::npos);
  EXPECT_EQ(bench.DeviceLog().find(" crash"), std::string::npos);
}

// Connect through the zeros; the sine on its pin at its levels and its
// frequency on the 5720/s axis (within a few percent); the reading rate
// and what it means logged once; a prompt Disconnect.
inline void Bp5SineAtItsLevelsAndFrequency(const Plugin& p, const Bench& bench) {
  StartFreeRun(p);
  EXPECT_EQ(FirstConnect().status, 2);
  EXPECT_EQ(FirstConnect().text, "Bus Pirate 5 (binary interface)");
  ASSERT_TRUE(WaitForSamples(static_cast<size_t>(4 * kNominalRate), 10000));
  ASSERT_TRUE(WaitForLogStartingWith(kReadingRate, 5000))
      << testing::PrintToString(HookRecorder::Logs());
  EXPECT_LT(TimeMs([&] { EXPECT_EQ(p.Disconnect(), 0); }), 200);

  const std::vector<int16_t> s = DeliveredSamples();
  std::vector<double> volts;
  for (size_t i = s.size() - static_cast<size_t>(3 * kNominalRate); i < s.size(); ++i)
    volts.push_back(s[i] * kVoltsPerCount);
  const capture::Measurements m = capture::Measure(volts, kNominalRate);
  EXPECT_TRUE(m.periodic) << capture::DescribeMeasurements(m);
  EXPECT_NEAR(m.frequency_hz, kSineHz, 0.03 * kSineHz) << capture::DescribeMeasurements(m);
  // Generous for a loaded machine: a reader held up for tens of ms joins
  // the readings on either side with a straight line, clipping a peak.
  const double tolerance = 0.1 * kSineAmplitude * kVoltsPerCount;
  EXPECT_NEAR(m.max_v, (kSineMid + kSineAmplitude) * kVoltsPerCount, tolerance);
  EXPECT_NEAR(m.min_v, (kSineMid - kSineAmplitude) * kVoltsPerCount, tolerance);

  const std::string rate = LogsStartingWith(kReadingRate).at(0);
  EXPECT_EQ(LogsStartingWith(kReadingRate).size(), 1u);
  EXPECT_GT(std::atoi(rate.c_str() + std::strlen(kReadingRate)), 100) << rate;
  EXPECT_NE(rate.find("of IO3"), std::string::npos) << rate;
  DeviceGotNoExitCommand(bench);
}

struct TriggerCase {
  const char* name;
  uint32_t mode;
  uint32_t edge;  // 0 rising, 1 falling
  int32_t levelPercent;
  size_t buffers;  // waited for
};

// Each triggered mode on the sine: every buffer begins at the level, going
// the edge's way; single stops after one. Each case connects afresh, so a
// reply left by the cancelled request of the one before waits for it.
inline void Bp5TriggerModes(const Plugin& p, const Bench& bench) {
  const TriggerCase cases[] = {
      {"auto rising", kAuto, 0, 55, 3},
      {"normal rising", kNormal, 0, 60, 4},
      {"normal falling", kNormal, 1, 40, 4},
      {"single rising", kSingle, 0, 50, 1},
  };
  for (const TriggerCase& c : cases) {
    SCOPED_TRACE(c.name);
    HookRecorder::Clear();
    p.Run(0);  // as the host stops before a new run: no buffer left open
    p.SetTriggerMode(c.mode);
    p.SetTriggerSource(0, c.edge);
    p.SetTriggerLevel(c.levelPercent);
    p.SetBufferSize(kBufferIndex);
    p.Run(1);
    ASSERT_EQ(p.Connect(), 0) << testing::PrintToString(HookRecorder::Logs());
    auto buffers = [] {
      size_t n = 0;
      for (const HostEvent& e : HookRecorder::Events()) n += e.kind == HostEvent::kTrigger;
      return n;
    };
    ASSERT_TRUE(WaitUntil([&] { return buffers() >= c.buffers + 1; }, 6000) || c.mode == kSingle)
        << buffers() << " buffers; " << testing::PrintToString(HookRecorder::Logs());
    if (c.mode == kSingle) std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_LT(TimeMs([&] { EXPECT_EQ(p.Disconnect(), 0); }), 200);

    // Each whole buffer: the samples after one trigger call.
    std::vector<std::vector<int16_t>> whole;
    for (const HostEvent& e : HookRecorder::Events()) {
      if (e.kind == HostEvent::kTrigger) whole.emplace_back();
      if (e.kind == HostEvent::kData && !whole.empty())
        whole.back().insert(whole.back().end(), e.samples.begin(), e.samples.end());
    }
    if (c.mode == kSingle) {
      EXPECT_EQ(whole.size(), 1u);
    }
    const double level = c.levelPercent * 1024 / 100;
    for (const std::vector<int16_t>& b : whole) {
      if (b.size() < kBufferSize) continue;  // the one Disconnect cut short
      double start = 0;
      for (int i = 0; i < 4; ++i) start += b[i] / 4.0;
      EXPECT_NEAR(start, level, 30) << "a buffer began away from the level";
      const int rise = b[24] - b[0];
      EXPECT_TRUE(c.edge == 0 ? rise > 40 : rise < -40)
          << "a buffer began going the wrong way: " << rise;
    }
    EXPECT_GE(whole.size(), c.buffers);
  }
  DeviceGotNoExitCommand(bench);
}

// Troubles mid-stream (an error frame, a reply cut short) and a stale
// reply at the first open: each logged, no sample outside the sine.
inline void Bp5RepliesWithoutAReading(const Plugin& p, const Bench& bench) {
  StartFreeRun(p);
  ASSERT_TRUE(WaitForSamples(static_cast<size_t>(3 * kNominalRate), 10000));
  ASSERT_TRUE(WaitForLogStartingWith("The device answered a voltage request with the error", 3000))
      << testing::PrintToString(HookRecorder::Logs());
  ASSERT_TRUE(WaitForLogStartingWith("A reply to a voltage request could not be read", 3000))
      << testing::PrintToString(HookRecorder::Logs());
  EXPECT_EQ(p.Disconnect(), 0);
  for (int16_t s : DeliveredSamples())
    ASSERT_TRUE(std::fabs(s - kSineMid) <= kSineAmplitude + 3) << s << " is no sample of the sine";
  DeviceGotNoExitCommand(bench);
}

// Legacy binary mode: every Connect is refused with the same advice, the
// SPI transfer the stream start began completed with zeros (bytes that act
// on no model's pins or power), no exit command; a v3 in its place then
// streams.
inline void Bp5LegacyRefusedThenAV3(const Plugin& p, Bench& bench) {
  p.SetTriggerMode(kFreeRun);
  p.Run(1);
  constexpr int kConnects = 3;
  std::string sent;
  for (int connect = 1; connect <= kConnects; ++connect) {
    SCOPED_TRACE("Connect " + std::to_string(connect));
    HookRecorder::Clear();
    EXPECT_EQ(p.Connect(), 1);
    const HostEvent refused = FirstConnect();
    EXPECT_EQ(refused.status, 0);
    EXPECT_NE(refused.text.find("legacy binary mode"), std::string::npos) << refused.text;
    EXPECT_NE(refused.text.find("select the BBIO2 binary mode with `binmode` and use the "
                                "device's second COM port"),
              std::string::npos)
        << refused.text;
    sent += std::string("\0\x15", 2) + std::string(6, '\0');
    EXPECT_TRUE(
        WaitUntil([&] { return testing_support::ReceivedBytes(bench.DeviceLog()) == sent; }, 2000))
        << testing::PrintToString(testing_support::ReceivedBytes(bench.DeviceLog()));
    EXPECT_TRUE(DeliveredSamples().empty());
    EXPECT_LT(TimeMs([&] { EXPECT_EQ(p.Disconnect(), 0); }), 500);
  }

  ASSERT_TRUE(bench.PlugInV3(20000));
  HookRecorder::Clear();
  ASSERT_EQ(p.Connect(), 0) << testing::PrintToString(HookRecorder::Logs());
  EXPECT_TRUE(WaitForSamples(2 * kBufferSize, 3000));
  EXPECT_EQ(p.Disconnect(), 0);
}

}  // namespace models
