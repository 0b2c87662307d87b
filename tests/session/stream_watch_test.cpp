// The stream's watch on its own, on simulated time: how reads look on real
// links (steady packets, an FTDI adapter's ~4 KB bursts, a host that stalls)
// and which lines that gives. The receive thread's use of it is in
// rx_thread_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "session/stream_watch.h"

namespace {
constexpr uint32_t kRate = bitbang::kSamplesPerSecond;
}  // namespace

namespace device_test {
namespace {

using voltlink::session::ReadSeen;
using voltlink::session::StreamWatch;

std::vector<std::string> lines;
void Record(const char* line) { lines.push_back(line); }

// Bytes reaching the driver's queue at a time (ms).
struct Arrival {
  double ms;
  uint32_t bytes;
};

// The device's bytes at `rate` samples/s for `seconds`, handed over in
// packets of `packet` bytes; `unevenPercent` makes the pace swing around
// the rate from one second to the next, as a USB CDC device's does.
std::vector<Arrival> Stream(double rate, uint32_t packet, double seconds, int unevenPercent = 0) {
  std::vector<Arrival> out;
  double ms = 3.0;  // the stream starts shortly after the read loop
  while (ms < seconds * 1000) {
    int second = static_cast<int>(ms / 1000);
    double swing = unevenPercent * (second % 2 ? 1 : -1) / 100.0;
    out.push_back({ms, packet});
    ms += 1000.0 * packet / (2 * rate * (1 + swing));
  }
  return out;
}

// Reads the arrivals the way the link's timeouts do (the buffer is full;
// 100 ms without a byte after the first; 10 ms a byte + 40 ms in all),
// with a host hook that holds the thread `stallMs` every `stallEveryMs`.
void ReadAll(StreamWatch& watch, const std::vector<Arrival>& arrivals, double stallMs = 0,
             double stallEveryMs = 0) {
  double now = 0;
  double lastStall = 0;
  size_t next = 0;
  uint32_t queued = 0;
  bool carry = false;
  const double end = arrivals.back().ms;
  while (now < end) {
    const uint32_t requested = watch.ReadLength(carry ? 1023 : 1024);
    double lastByte = now;
    while (next < arrivals.size() && arrivals[next].ms <= now) queued += arrivals[next++].bytes;
    const double deadline = now + 10.0 * requested + 40;
    while (queued < requested && next < arrivals.size()) {
      double at = arrivals[next].ms;
      double limit = queued ? lastByte + 100 : deadline;
      if (at > limit) break;
      queued += arrivals[next++].bytes;
      lastByte = std::max(lastByte, at);
    }
    uint32_t got = std::min(queued, requested);
    queued -= got;
    if (got == requested) now = std::max(now, lastByte);
    else now = got ? lastByte + 100 : deadline;
    uint32_t samples = (got + (carry ? 1 : 0)) / 2;
    carry = (got + (carry ? 1 : 0)) % 2;
    watch.AfterRead({requested, got, samples, 0}, static_cast<uint64_t>(now));
    if (stallEveryMs > 0 && now - lastStall >= stallEveryMs) {
      now += stallMs;
      lastStall = now;
    }
  }
}

struct Link {
  const char* name;
  double rate;
  uint32_t packet;
  int unevenPercent;
  double stallMs;
};

void PrintTo(const Link& link, std::ostream* os) { *os << link.name; }

class RateLine : public testing::TestWithParam<Link> {
 protected:
  void SetUp() override { lines.clear(); }
};

// A rate more than 5 % off gets one line naming it (within 1 %), a rate
// within 5 % none, however the link hands the bytes over.
TEST_P(RateLine, NamesTheRateOnlyWhenItIsOffByMoreThanFivePercent) {
  const Link& link = GetParam();
  StreamWatch watch(Record, 0);
  ReadAll(watch, Stream(link.rate, link.packet, 40, link.unevenPercent), link.stallMs, 2000);
  const bool off = std::fabs(link.rate - kRate) > 0.05 * kRate;
  ASSERT_EQ(lines.size(), off ? 1u : 0u) << testing::PrintToString(lines);
  if (!off) return;
  const std::string prefix = "Device sample rate measured at ";
  ASSERT_EQ(lines[0].rfind(prefix, 0), 0u) << lines[0];
  double measured = std::stod(lines[0].substr(prefix.size()));
  EXPECT_NEAR(measured, link.rate, 0.01 * link.rate) << lines[0];
  EXPECT_NE(lines[0].find(", not 5720: the time axis is off by "), std::string::npos) << lines[0];
}

INSTANTIATE_TEST_SUITE_P(Links, RateLine,
                         testing::Values(Link{"V3InUsbPackets", 5714, 62, 0, 0},
                                         Link{"V3InFtdiBursts", 5714, 3968, 0, 0},
                                         Link{"V3BurstsAndAStallingHost", 5714, 3968, 0, 300},
                                         Link{"SlowUnitInBursts", 5500, 3968, 0, 0},
                                         Link{"FastUnitInBursts", 5980, 3968, 0, 0},
                                         Link{"V4Uneven", 6240, 64, 20, 0},
                                         Link{"V4Steady", 7000, 64, 0, 0},
                                         Link{"FastInBursts", 6100, 3968, 0, 0},
                                         Link{"SlowInBurstsAndAStallingHost", 5400, 3968, 0, 300}),
                         [](const testing::TestParamInfo<Link>& info) { return info.param.name; });

TEST(RateLine, TellsHowFarOffTheTimeAxisIs) {
  lines.clear();
  StreamWatch watch(Record, 0);
  ReadAll(watch, Stream(6240, 64, 15));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "Device sample rate measured at 6240 samples/s, not 5720: "
            "the time axis is off by 9.1 %");
}

TEST(RateLine, ASilenceStartsTheMeasurementAgain) {
  lines.clear();
  StreamWatch watch(Record, 0);
  // 6 s at the nominal rate, 3 s of nothing, then 15 s more: measured
  // across the gap, the rate would read 5720 * 21 / 24 (12 % low).
  std::vector<Arrival> arrivals = Stream(kRate, 62, 6);
  for (const Arrival& a : Stream(kRate, 62, 15)) arrivals.push_back({a.ms + 9000, a.bytes});
  ReadAll(watch, arrivals);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("No samples from the device for 2 s", 0), 0u) << lines[0];

  // The same pause falling inside one read (every read filled at once, the
  // last one just before the pause) is no silence line, but no rate either.
  lines.clear();
  StreamWatch whole(Record, 0);
  arrivals = {{2, 46}};  // fills the first, short read
  for (const Arrival& a : Stream(kRate, 1024, 6)) arrivals.push_back(a);
  for (const Arrival& a : Stream(kRate, 1024, 15)) arrivals.push_back({a.ms + 9000, a.bytes});
  ReadAll(whole, arrivals);
  EXPECT_EQ(lines, std::vector<std::string>{});
}

// Reads of what Frame() reported, at given times.
struct Seen {
  uint64_t ms;
  uint32_t samples;
  uint32_t skipped;
};

std::vector<std::string> Watch(const std::vector<Seen>& reads) {
  lines.clear();
  StreamWatch watch(Record, 0);
  for (const Seen& r : reads) watch.AfterRead({1024, r.samples * 2, r.samples, r.skipped}, r.ms);
  return lines;
}

// The silence line names what is known: a device that entered bitbang mode
// (only a v3 or v4 gets that far) and whether, and for how long, it streamed.
const std::string kNeverStreamed =
    "No samples from the device for 2 s: it entered bitbang mode as a Bus Pirate v3/v4 does, but "
    "its voltage stream never came (another program on the port, or the device stopped). Close "
    "other programs using the port, then Disconnect and Connect.";

std::string StoppedAfter(const char* seconds) {
  return std::string("No samples from the device for 2 s: the Bus Pirate v3/v4 streamed for ") +
         seconds +
         " s, then stopped (unplugged or reset, or another program on the port stopped it). "
         "Check the device, close other programs using the port, then Disconnect and Connect.";
}

TEST(SilenceLine, OncePerSilenceFromTheStartOrAfterTheLastSample) {
  EXPECT_EQ(Watch({{500, 0, 0}, {1999, 0, 0}}), std::vector<std::string>{});
  EXPECT_EQ(Watch({{500, 0, 0}, {2000, 0, 0}, {2500, 0, 0}, {9000, 0, 0}}),
            std::vector<std::string>{kNeverStreamed});
  // Samples from 1 s until 3 s, then none: the line comes 2 s after the
  // last sample, and again after the next samples fall silent, each time
  // with how long that stream ran.
  EXPECT_EQ(Watch({{1000, 10, 0},
                   {3000, 10, 0},
                   {4900, 0, 0},
                   {5000, 0, 0},
                   {6000, 0, 0},
                   {6100, 10, 0},
                   {7600, 10, 0},
                   {9600, 0, 0},
                   {9700, 0, 0}}),
            (std::vector<std::string>{StoppedAfter("2.0"), StoppedAfter("1.5")}));
}

// Ten seconds of a good v3 stream, then nothing: the line names the stream
// that ran, and sends the user to no other model.
TEST(SilenceLine, AfterAGoodStreamNamesTheStreamNotAnotherModel) {
  std::vector<Seen> reads;
  for (uint64_t ms = 90; ms <= 10000; ms += 90) reads.push_back({ms, 512, 0});
  reads.push_back({12000, 0, 0});
  const std::vector<std::string> lines = Watch(reads);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], StoppedAfter("9.9"));
}

TEST(RealignLine, AtMostOncePerSecondCountingTheBytesInBetween) {
  const std::string kPrefix = "Sample stream realigned: skipped ";
  const std::string kWhy = " (a byte was lost or added on the line)";
  EXPECT_EQ(Watch({{100, 10, 1},
                   {200, 10, 0},
                   {300, 10, 2},
                   {900, 10, 1},
                   {1100, 10, 1},
                   {1200, 10, 0},
                   {2200, 10, 0}}),
            (std::vector<std::string>{kPrefix + "1 byte" + kWhy, kPrefix + "4 bytes" + kWhy}));
  EXPECT_EQ(Watch({{100, 10, 0}, {200, 10, 0}}), std::vector<std::string>{});
}

TEST(ReadLength, ShortWhileQuietSoSilenceIsSeenInTime) {
  StreamWatch watch(Record, 0);
  // 10 ms a byte + 40 ms: a quiet read must end well within the 2 s.
  EXPECT_LE(10 * watch.ReadLength(1024) + 40, 500u);
  watch.AfterRead({46, 46, 23, 0}, 10);
  EXPECT_EQ(watch.ReadLength(1024), 1024u);
  EXPECT_EQ(watch.ReadLength(1023), 1023u);
  watch.AfterRead({1024, 0, 0, 0}, 10300);
  EXPECT_LE(10 * watch.ReadLength(1023) + 40, 500u);
}

}  // namespace
}  // namespace device_test
