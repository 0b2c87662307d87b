// The plug-in against the Bus Pirate models the emulator plays, end to end:
// one body per scenario, run natively on the linked library and under Wine
// on the real DLL. Each platform supplies the exports and the device side.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "emulator_log.h"
#include "hook_recorder.h"
#include "host_checks.h"
#include "host_records/log_words.h"
#include "protocol/bitbang_wire.h"
#include "stream_check.h"

namespace models {

using testing_support::DeliveredSamples;
using testing_support::HookRecorder;
using testing_support::HostEvent;
using testing_support::LogsStartingWith;
using testing_support::TimeMs;
using testing_support::WaitForLogStartingWith;
using testing_support::WaitForSamples;
using testing_support::WaitUntil;

constexpr uint32_t kFreeRun = 3;
constexpr uint32_t kBufferIndex = 0;  // 1024 samples
constexpr uint32_t kBufferSize = 1024;
constexpr uint32_t kRampLength = 1024;
constexpr double kNominalRate = bitbang::kSamplesPerSecond;

using voltlink::words::kNoSamples;
using voltlink::words::kRealigned;
constexpr const char* kRateLine = voltlink::words::kRateMeasured;
constexpr const char* kUnplugged = voltlink::words::kReadError;

// The exports the scenarios call, from the linked library or the loaded DLL.
struct Plugin {
  int32_t(VL_STDCALL* Connect)();
  int32_t(VL_STDCALL* Disconnect)();
  int32_t(VL_STDCALL* Run)(uint32_t);
  int32_t(VL_STDCALL* SetTriggerMode)(uint32_t);
  int32_t(VL_STDCALL* SetBufferSize)(uint32_t);
  int32_t(VL_STDCALL* SetTriggerLevel)(int32_t);
  int32_t(VL_STDCALL* SetTriggerSource)(int32_t, uint32_t);
  int32_t(VL_STDCALL* SetSamplingPeriod)(int32_t);
};

// The device side: the log of the emulator on the port and, for the cases
// that need one, a v3 (bitbang mode) on the same port once the first
// device has gone.
class Bench {
 public:
  virtual ~Bench() = default;
  virtual std::string DeviceLog() const = 0;
  // Waits until the first device has gone and the v3 is on the port.
  virtual bool PlugInV3(int timeoutMs) = 0;
  virtual std::string V3Log() const = 0;
  // Starts the device's stream behind the plug-in's back and lets go of the
  // port, as a host that ended without Disconnect leaves it.
  virtual void LeaveStreaming() = 0;
};

// The free-run ramp check over everything the host was handed (from the
// event numbered `from` on).
inline soak::RampChecker CheckRamp(size_t from = 0) {
  soak::RampChecker checker(kRampLength, kBufferSize);
  const std::vector<HostEvent> events = HookRecorder::Events();
  for (size_t i = from; i < events.size(); ++i) {
    const HostEvent& e = events[i];
    if (e.kind == HostEvent::kTrigger) checker.OnTrigger();
    if (e.kind == HostEvent::kData) checker.OnData(e.samples.data(), e.byteCount);
  }
  return checker;
}

inline std::string Describe(const soak::StreamCounts& c) {
  return "samples " + std::to_string(c.samples) + ", lost " + std::to_string(c.lost) + " in " +
         std::to_string(c.gaps) + " gaps, repeated " + std::to_string(c.repeated) +
         ", out of order " + std::to_string(c.outOfOrder) + ", trigger calls " +
         std::to_string(c.triggerCalls) + ", full buffers " + std::to_string(c.fullBuffers) +
         ", short " + std::to_string(c.shortBuffers) + ", long " + std::to_string(c.longBuffers) +
         ", judged " + std::to_string(c.buffers) + ", empty announcements " +
         std::to_string(c.emptyAnnouncements) + ", data before any trigger call " +
         std::to_string(c.dataWithoutTrigger) + ", odd byte counts " +
         std::to_string(c.oddByteCounts);
}

// One emulator log line's time stamp (ms) and the rest, for the first line
// whose kind and details begin with `start`; false when there is none.
inline bool FindDeviceEvent(const std::string& log, const std::string& start, double& ms,
                            std::string& rest) {
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const size_t sp = line.find(' ');
    if (sp == std::string::npos || line.compare(sp + 1, start.size(), start) != 0) continue;
    ms = std::atof(line.substr(0, sp).c_str());
    rest = line.substr(sp + 1);
    return true;
  }
  return false;
}

// What the emulator says of its first stream once it has ended: its real
// rate and the samples it lost to overruns; false before the stream ended.
struct DeviceStream {
  double rate = 0;
  long long lost = -1;  // samples
};
inline bool EndedStream(const Bench& bench, DeviceStream& out) {
  const std::string log = bench.DeviceLog();
  double started = 0, ended = 0;
  std::string rest;
  if (!FindDeviceEvent(log, "state streaming", started, rest)) return false;
  if (!FindDeviceEvent(log, "stream sent=", ended, rest) || ended <= started) return false;
  const long long sent = std::atoll(rest.c_str() + rest.find("sent=") + 5);
  out.lost = std::atoll(rest.c_str() + rest.find("dropped=") + 8);
  out.rate = sent / ((ended - started) / 1000.0);
  return true;
}

inline void StartFreeRun(const Plugin& p) {
  p.SetTriggerMode(kFreeRun);
  p.SetBufferSize(kBufferIndex);
  p.Run(1);
  ASSERT_EQ(p.Connect(), 0) << testing::PrintToString(HookRecorder::Logs());
}

// Free-run for `seconds` of the device's stream at its `rate`: every sample
// once and in order, every buffer whole and begun by one trigger call.
inline DeviceStream FreeRunLossless(const Plugin& p, const Bench& bench, double seconds,
                                    double rate) {
  DeviceStream device;
  StartFreeRun(p);
  const size_t target = static_cast<size_t>(seconds * rate);
  EXPECT_TRUE(WaitForSamples(target, static_cast<int>(seconds * 1500)))
      << DeliveredSamples().size() << " of " << target;
  EXPECT_EQ(p.Disconnect(), 0);
  const soak::RampChecker checker = CheckRamp();
  EXPECT_TRUE(checker.Clean()) << Describe(checker.Counts());
  EXPECT_GE(checker.Counts().samples, target);
  EXPECT_TRUE(WaitUntil([&] { return EndedStream(bench, device); }, 2000));
  EXPECT_EQ(device.lost, 0) << "the device overran: the host read too slowly";
  return device;
}

// A device steady at the nominal rate leaves the time axis alone; one that
// runs fast gets one line with a rate within 5 % of what it really sent.
inline void RateLine(const DeviceStream& device, bool expected) {
  const std::vector<std::string> lines = LogsStartingWith(kRateLine);
  if (!expected) {
    EXPECT_TRUE(lines.empty()) << lines.front();
    return;
  }
  ASSERT_EQ(lines.size(), 1u);
  const double logged = std::atof(lines[0].c_str() + std::strlen(kRateLine));
  EXPECT_NEAR(logged, device.rate, 0.05 * device.rate) << lines[0];
  EXPECT_GT(device.rate, kNominalRate * 1.05) << "the device was not fast enough to need the line";
}

// A device that enters bitbang mode but never streams, then a v3 in its
// place: one silence line in time, a prompt Disconnect, a working Connect.
inline void SilentDeviceThenAV3(const Plugin& p, Bench& bench) {
  StartFreeRun(p);
  const double waited = TimeMs([] { EXPECT_TRUE(WaitForLogStartingWith(kNoSamples, 3000)); });
  EXPECT_LE(waited, 3000);
  EXPECT_EQ(LogsStartingWith(kNoSamples).size(), 1u);
  EXPECT_TRUE(DeliveredSamples().empty());
  EXPECT_LT(TimeMs([&] { EXPECT_EQ(p.Disconnect(), 0); }), 500);

  ASSERT_TRUE(bench.PlugInV3(20000));
  ASSERT_EQ(p.Connect(), 0) << testing::PrintToString(HookRecorder::Logs());
  EXPECT_TRUE(WaitForSamples(2 * kBufferSize, 3000));
  EXPECT_EQ(p.Disconnect(), 0);
}

// Samples where the ramp does not go on from the one before.
inline size_t RampBreaks(const std::vector<int16_t>& s) {
  size_t breaks = 0;
  for (size_t i = 1; i < s.size(); ++i)
    breaks += s[i] != static_cast<int>((s[i - 1] + 1) % kRampLength);
  return breaks;
}

// Where the ramp went wrong, between stretches of at least 16 good samples:
// samples delivered that are not the ramp's, and ramp samples never delivered.
struct RampDamage {
  size_t wrong = 0;
  size_t missing = 0;
};
inline RampDamage Damage(const std::vector<int16_t>& s) {
  RampDamage d;
  size_t runStart = 0;
  bool haveGood = false;
  size_t goodEnd = 0;  // one past the last good stretch
  for (size_t i = 1; i <= s.size(); ++i) {
    if (i < s.size() && s[i] == static_cast<int>((s[i - 1] + 1) % kRampLength)) continue;
    if (i - runStart >= 16) {
      if (haveGood) {
        const size_t between = runStart - goodEnd;
        const size_t ideal = (s[runStart] - s[goodEnd - 1] - 1 + 2 * kRampLength) % kRampLength;
        d.wrong += between;
        d.missing += ideal > between ? ideal - between : 0;
      }
      haveGood = true;
      goodEnd = i;
    }
    runStart = i;
  }
  return d;
}

// One lost and one stray byte mid-stream (the device's options place them):
// a few wrong or missing samples each, none outside the converter's range,
// then the ramp again.
inline void LineFaultsHeal(const Plugin& p, const Bench& bench, size_t faults) {
  StartFreeRun(p);
  EXPECT_TRUE(WaitForSamples(30000, 10000));
  EXPECT_EQ(p.Disconnect(), 0);
  const std::string log = bench.DeviceLog();
  double ms = 0;
  std::string rest;
  for (const char* kind : {"fault drop-byte", "fault insert-byte"})
    ASSERT_TRUE(FindDeviceEvent(log, kind, ms, rest)) << kind << " never happened";
  const std::vector<int16_t> s = DeliveredSamples();
  for (size_t i = 0; i < s.size(); ++i)
    ASSERT_TRUE(s[i] >= 0 && s[i] <= 1023) << s[i] << " at " << i;
  const RampDamage damage = Damage(s);
  EXPECT_GE(RampBreaks(s), 1u);
  EXPECT_LE(damage.wrong, 3 * faults) << damage.missing << " missing";
  EXPECT_LE(damage.missing, 3 * faults) << damage.wrong << " wrong";
  ASSERT_GE(s.size(), 5000u);
  const std::vector<int16_t> tail(s.end() - 5000, s.end());
  EXPECT_EQ(RampBreaks(tail), 0u);
  EXPECT_GE(LogsStartingWith(kRealigned).size(), 1u);
}

// The device vanishes mid-stream; a v3 takes its port and the host calls
// Connect without a Disconnect first: samples flow again, and the later
// Disconnect still sends the exit command.
inline void ConnectAfterUnplug(const Plugin& p, Bench& bench, int noticeMs) {
  StartFreeRun(p);
  ASSERT_TRUE(testing_support::WaitForLog(kUnplugged, noticeMs))
      << testing::PrintToString(HookRecorder::Logs());
  ASSERT_TRUE(bench.PlugInV3(20000));
  const size_t before = DeliveredSamples().size();
  ASSERT_EQ(p.Connect(), 0) << testing::PrintToString(HookRecorder::Logs());
  EXPECT_TRUE(WaitForSamples(before + 2 * kBufferSize, 3000));
  EXPECT_EQ(p.Disconnect(), 0);
  EXPECT_TRUE(WaitUntil([&] { return bench.V3Log().find("rx 0f") != std::string::npos; }, 2000));
  const std::string received = testing_support::ReceivedBytes(bench.V3Log());
  ASSERT_GE(received.size(), 2u);
  EXPECT_EQ(received.substr(received.size() - 2), "\x0f\x0f");
}

inline size_t ConnectedCalls() {
  size_t n = 0;
  for (const HostEvent& e : HookRecorder::Events())
    n += e.kind == HostEvent::kConnect && e.status == 2;
  return n;
}

// The exit command reboots a v3 (a v4 only drops back to its prompt): a
// Connect right after each Disconnect still streams, every time, and
// Disconnect stays as quick as it was.
inline void ConnectAtOnceAfterEachDisconnect(const Plugin& p, int cycles) {
  p.SetTriggerMode(kFreeRun);
  p.SetBufferSize(kBufferIndex);
  p.Run(1);
  for (int cycle = 1; cycle <= cycles; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    const size_t before = DeliveredSamples().size();
    const size_t firstEvent = HookRecorder::Events().size();
    const double connectMs =
        TimeMs([&] { ASSERT_EQ(p.Connect(), 0) << testing::PrintToString(HookRecorder::Logs()); });
    if (testing::Test::HasFatalFailure()) return;
    EXPECT_TRUE(WaitForSamples(before + 2 * kBufferSize, 5000));
    const double ms = TimeMs([&] { EXPECT_EQ(p.Disconnect(), 0); });
    EXPECT_LT(ms, 300) << "Disconnect waits for the receive thread only";
    // Each connection's buffers are its own: whole, in order, each begun by
    // its trigger call (none finishes the one the last connection left).
    const soak::RampChecker checker = CheckRamp(firstEvent);
    EXPECT_TRUE(checker.Clean()) << Describe(checker.Counts());
    std::printf("cycle %d: Connect %.0f ms, Disconnect %.1f ms\n", cycle, connectMs, ms);
  }
  EXPECT_EQ(ConnectedCalls(), static_cast<size_t>(cycles));
}

// A v3 or v4 whose first stream byte, 0x01 (a reading of 300: 0x012C),
// comes alone and late, as the legacy mode's acknowledgement would: it is
// taken for what it is, streams, and is sent nothing but the handshake and
// the exit command (never a byte that sets its pins or power).
inline void FirstStreamByteAloneAndLate(const Plugin& p, const Bench& bench) {
  p.SetTriggerMode(kFreeRun);
  p.SetBufferSize(kBufferIndex);
  p.Run(1);
  ASSERT_EQ(p.Connect(), 0) << testing::PrintToString(HookRecorder::Logs());
  EXPECT_TRUE(WaitForSamples(2 * kBufferSize, 5000));
  EXPECT_EQ(p.Disconnect(), 0);
  for (int16_t s : DeliveredSamples()) ASSERT_EQ(s, 300);
  const std::string exit(std::begin(bitbang::kExitBitbang), std::end(bitbang::kExitBitbang));
  EXPECT_TRUE(WaitUntil(
      [&] {
        return testing_support::ReceivedBytes(bench.DeviceLog()) == std::string("\0\x15", 2) + exit;
      },
      2000))
      << testing::PrintToString(testing_support::ReceivedBytes(bench.DeviceLog()));
}

// A v3 that streamed for `seconds` and then fell silent: one line that
// names the stream that ran and for how long, and no other model.
inline void StreamThenSilence(const Plugin& p, double seconds) {
  StartFreeRun(p);
  ASSERT_TRUE(WaitForLogStartingWith(kNoSamples, static_cast<int>(seconds * 1000) + 6000))
      << testing::PrintToString(HookRecorder::Logs());
  const std::string line = LogsStartingWith(kNoSamples).front();
  const std::string start =
      "No samples from the device for 2 s: the Bus Pirate v3/v4 streamed for ";
  const std::string end =
      " s, then stopped (unplugged or reset, or another program on the port stopped it). Check "
      "the device, close other programs using the port, then Disconnect and Connect.";
  ASSERT_EQ(line.compare(0, start.size(), start), 0) << line;
  ASSERT_GT(line.size(), start.size() + end.size()) << line;
  EXPECT_EQ(line.substr(line.size() - end.size()), end) << line;
  const double streamed = std::atof(line.c_str() + start.size());
  EXPECT_NEAR(streamed, seconds, 0.6) << line;
  EXPECT_FALSE(DeliveredSamples().empty());
  EXPECT_EQ(p.Disconnect(), 0);
}

// A first Connect costs what it always did: one attempt in bitbang mode,
// the 20 zeros a prompt counts (each but the last waiting out its 90 ms
// read) at the prompt.
inline void FirstConnectTakesItsOldTime(const Plugin& p, size_t attempts) {
  const double ms = TimeMs([&] { ASSERT_EQ(p.Connect(), 0); });
  std::printf("first Connect %.0f ms\n", ms);
  EXPECT_EQ(LogsStartingWith("Received ").size(), attempts)
      << testing::PrintToString(HookRecorder::Logs());
  EXPECT_LT(ms, (attempts - 1) * 90.0 + 600);
  EXPECT_EQ(p.Disconnect(), 0);
}

// A host that ended without Disconnect left the device streaming: the first
// zero stops the stream, the next is answered, and samples flow.
inline void ConnectToADeviceLeftStreaming(const Plugin& p, Bench& bench) {
  bench.LeaveStreaming();
  ASSERT_TRUE(WaitUntil(
      [&] { return bench.DeviceLog().find("state streaming") != std::string::npos; }, 3000));
  StartFreeRun(p);
  EXPECT_TRUE(WaitForSamples(2 * kBufferSize, 3000));
  EXPECT_LE(LogsStartingWith("Received ").size(), 3u)
      << testing::PrintToString(HookRecorder::Logs());
  EXPECT_EQ(p.Disconnect(), 0);
}

// The buffers the host was handed whole: the samples after each trigger
// call, for every buffer that reached its size.
inline std::vector<std::vector<int16_t>> WholeBuffers(size_t size) {
  std::vector<std::vector<int16_t>> buffers;
  for (const HostEvent& e : HookRecorder::Events()) {
    if (e.kind == HostEvent::kTrigger) buffers.emplace_back();
    if (e.kind == HostEvent::kData && !buffers.empty())
      buffers.back().insert(buffers.back().end(), e.samples.begin(), e.samples.end());
  }
  std::vector<std::vector<int16_t>> whole;
  for (std::vector<int16_t>& b : buffers)
    if (b.size() >= size) whole.push_back(std::move(b));
  return whole;
}

// A slow sine (1 Hz, 512 +- 300 counts, no noise) in normal mode at 50 %
// (512 counts) with 8192-sample buffers: at 0.33 count a sample it rests
// about three samples on the level at each crossing, which once started no
// buffer at all. Crossings come a second apart and a buffer lasts 1.43 s,
// so every other one starts a buffer, three samples before the first one
// above the level. `exact`: the device's samples are the sine's own (a
// v3); otherwise they are readings joined by straight lines (a Bus Pirate
// 5), and the buffer begins within a few counts of the level, going up.
inline void SlowSineStartsBuffersAtItsRisingCrossings(const Plugin& p, bool exact) {
  constexpr uint32_t kNormalIndex = 1, kRising = 0, kLevelPercent = 50, kBuffer8192 = 3;
  constexpr size_t kSize = 8192;
  constexpr int16_t kLevel = 512;
  p.SetTriggerMode(kNormalIndex);
  p.SetTriggerSource(0, kRising);
  p.SetTriggerLevel(kLevelPercent);
  p.SetBufferSize(kBuffer8192);
  p.Run(1);
  ASSERT_EQ(p.Connect(), 0) << testing::PrintToString(HookRecorder::Logs());
  // Two buffers take about 4.5 s of stream; generous for a loaded machine.
  EXPECT_TRUE(WaitUntil([] { return WholeBuffers(kSize).size() >= 2; }, 20000))
      << WholeBuffers(kSize).size() << " whole buffers";
  EXPECT_EQ(p.Disconnect(), 0);
  const std::vector<std::vector<int16_t>> whole = WholeBuffers(kSize);
  ASSERT_GE(whole.size(), 2u);
  for (const std::vector<int16_t>& b : whole) {
    const std::vector<int16_t> opening(b.begin(), b.begin() + 4);
    if (exact) {
      EXPECT_EQ(opening, (std::vector<int16_t>{kLevel, kLevel, kLevel, kLevel + 1}));
    } else {
      EXPECT_TRUE(b[0] <= kLevel && b[0] >= kLevel - 3 && b[3] > kLevel && b[3] <= kLevel + 3)
          << testing::PrintToString(opening);
    }
    // A tenth of a second later the sine is some 180 counts higher.
    EXPECT_GT(b[600] - b[0], 100) << "a buffer began going the wrong way";
  }
}

}  // namespace models
