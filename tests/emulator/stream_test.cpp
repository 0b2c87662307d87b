// The sample stream: content, framing, stopping and pace.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "emulator_process.h"

namespace {

using emutest::Args;
using emutest::samples;

const Args kRamp = {"--bitbang", "--wave", "ramp"};

Args with(Args a, const Args& more) {
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

// Index of the first sample that breaks the ramp, or -1.
long first_break(const std::vector<std::uint16_t>& v, std::uint32_t mod, std::uint32_t first = 0) {
  for (std::size_t i = 0; i < v.size(); ++i)
    if (v[i] != (first + i) % mod) return static_cast<long>(i);
  return -1;
}

TEST(EmulatorStream, RampArrivesMsbFirstAndInOrder) {
  struct Case {
    Args extra;
    std::uint32_t mod;
  };
  const Case cases[] = {{{}, 1024}, {{"--ramp-mod", "100"}, 100}, {{"--ramp-mod", "1"}, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mod);
    emutest::Emulator emu(with(kRamp, with({"--unpaced"}, c.extra)));
    emutest::Port port(emu.slave());
    port.send("\x15");
    const std::string bytes = port.read_n(2 * 5000);
    ASSERT_EQ(bytes.size(), 2u * 5000);
    if (c.mod == 1024) {  // 258 = 0x0102 must arrive as 01 02
      EXPECT_EQ(bytes.substr(2 * 258, 2), std::string("\x01\x02"));
    }
    EXPECT_EQ(first_break(samples(bytes), c.mod), -1);
  }
}

// The stopping byte is swallowed whatever it is: a 0x00 must not be
// answered, a 0x0f must not reset, a 0x15 must not restart the stream.
TEST(EmulatorStream, AnyByteStopsItAndIsDiscarded) {
  for (const char stray : {'\x00', '\x0f', '\x15', 'x'}) {
    SCOPED_TRACE(static_cast<int>(stray));
    emutest::Emulator emu(with(kRamp, {"--unpaced"}));
    emutest::Port port(emu.slave());
    port.send("\x15");
    std::string bytes = port.read_n(2000);
    port.send(std::string(1, stray));
    bytes += port.read_until_quiet(0.1, 3.0);
    EXPECT_EQ(bytes.size() % 2, 0u) << "stream ended inside a sample";
    EXPECT_EQ(first_break(samples(bytes), 1024), -1);
    port.send(std::string(1, '\0'));
    EXPECT_EQ(port.read_reply(5), "BBIO1");
  }
}

TEST(EmulatorStream, RestartsFromTheBeginning) {
  emutest::Emulator emu(with(kRamp, {"--unpaced"}));
  emutest::Port port(emu.slave());
  for (int round = 0; round < 2; ++round) {
    port.send("\x15");
    const std::string bytes = port.read_n(600);
    port.send("x");
    port.read_until_quiet(0.1);
    EXPECT_EQ(first_break(samples(bytes), 1024), -1) << "round " << round;
  }
}

// The plug-in's exit command: the first 0x0f ends the stream, the second
// reboots the device, whose answer and banner wait in the port for the
// next client.
TEST(EmulatorStream, ExitCommandLeavesTheBannerForTheNextClient) {
  emutest::Emulator emu(kRamp);
  {
    emutest::Port port(emu.slave());
    port.send("\x15");
    ASSERT_EQ(port.read_n(200).size(), 200u);
    port.send("\x0f\x0f");
  }
  emutest::Port next(emu.slave());
  // The stream's tail, 0x01, and the 137-byte banner once the device is up.
  const std::string queued = next.read_until_quiet(0.1);
  const std::size_t banner = 137;
  ASSERT_GT(queued.size(), banner);
  const std::string tail = queued.substr(0, queued.size() - banner - 1);
  EXPECT_EQ(queued[tail.size()], '\x01');
  EXPECT_EQ(queued.substr(tail.size() + 1, 17), "\r\nBus Pirate v3.b");
  EXPECT_EQ(queued.substr(queued.size() - 4), "HiZ>");
  EXPECT_EQ(tail.size() % 2, 0u);
  EXPECT_EQ(first_break(samples(tail), 1024, 100), -1);
  next.send(std::string(20, '\0'));
  EXPECT_EQ(next.read_reply(5), "BBIO1");
}

// Checks that pacing exists, not how precise it is.
TEST(EmulatorStream, PacedRateIsRoughlyTheDevicesRate) {
  emutest::Emulator emu(kRamp);
  emutest::Port port(emu.slave());
  port.send("\x15");
  std::string bytes = port.read_n(2);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (std::chrono::steady_clock::now() < until) bytes += port.read_until_quiet(0.02, 0.05);
  const auto got = samples(bytes);
  EXPECT_GE(got.size(), 4000u);
  EXPECT_LE(got.size(), 7500u);
  EXPECT_EQ(first_break(got, 1024), -1);
  port.send("x");
  port.read_until_quiet(0.1);
  emu.stop();
  EXPECT_EQ(emutest::summary_field(emu.log(), "overruns"), 0);
}

// Pairs whose first byte no 10-bit sample can have: the reader is out of step.
std::size_t misaligned(const std::vector<std::uint16_t>& v) {
  return static_cast<std::size_t>(
      std::count_if(v.begin(), v.end(), [](auto s) { return s > 1023; }));
}

// A stalled reader: a v3's UART does not wait for it, so data is lost
// (single bytes: what follows may be out of step); a v4's USB stack waits
// while its packets are not taken (the firmware's putda_cdc), so nothing is
// lost and the ramp goes on from where it stopped.
TEST(EmulatorStream, StalledReaderCostsAV3BytesAndHoldsUpAV4) {
  struct Case {
    const char* name;
    Args model;
    bool waits;
  };
  const Case cases[] = {{"v3", {}, false}, {"v4", {"--model", "v4"}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    emutest::Emulator emu(with(kRamp, with(c.model, {"--rate", "200000"})));
    emutest::Port port(emu.slave());
    port.send("\x15");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    std::string bytes = port.read_until_quiet(0.05, 0.3);
    port.send("x");
    bytes += port.read_until_quiet(0.1);
    port.send(std::string(1, '\0'));
    EXPECT_EQ(port.read_reply(5), "BBIO1");
    const auto got = samples(bytes);
    emu.stop();
    const std::string log = emu.log();
    EXPECT_EQ(emutest::summary_field(log, "samples_sent"),
              static_cast<long long>(bytes.size() / 2));
    const long long lost = emutest::summary_field(log, "overruns");
    if (c.waits) {
      EXPECT_EQ(bytes.size() % 2, 0u);
      EXPECT_EQ(lost, 0);
      for (std::size_t k = 0; k < got.size(); ++k)
        ASSERT_EQ(got[k], k % 1024) << "sample " << k << " of " << got.size();
    } else {
      EXPECT_GT(misaligned(got), 0u) << "every loss kept whole samples";
      // 0.4 s at 200000/s is 80000 samples, far more than the pty holds.
      EXPECT_GT(lost + static_cast<long long>(got.size()), 40000);
      EXPECT_GT(lost, 0);
    }
  }
}

// --first-byte-late: the first stream's first byte comes alone, the rest
// only after the wait, and none of it is lost (the bytes waited in the
// adapter); the hold is long so that a loaded machine cannot blur it.
TEST(EmulatorStream, FirstByteLateSendsItAloneAndLosesNothing) {
  for (const char* model : {"v3", "v4"}) {
    SCOPED_TRACE(model);
    emutest::Emulator emu(with(kRamp, {"--model", model, "--first-byte-late", "600"}));
    emutest::Port port(emu.slave());
    port.send("\x15");
    std::string bytes = port.read_n(1);
    EXPECT_EQ(port.read_until_quiet(0.2, 0.2), "") << "more than the first byte before the wait";
    bytes += port.read_n(2000);
    port.send("x");
    bytes += port.read_until_quiet(0.1);
    const auto got = samples(bytes.substr(0, bytes.size() - bytes.size() % 2));
    for (std::size_t k = 0; k < got.size(); ++k) ASSERT_EQ(got[k], k % 1024) << "sample " << k;
    emu.stop();
    EXPECT_EQ(emutest::summary_field(emu.log(), "overruns"), 0);
  }
}

// A v3's UART is still sending the sample begun when the stopping byte
// came in, so one more sample follows what the device had sent by then.
TEST(EmulatorStream, V3SendsOneSampleAfterTheStopByte) {
  emutest::Emulator emu(kRamp);
  emutest::Port port(emu.slave());
  port.send("\x15");
  std::string bytes = port.read_n(400);
  port.send("x");
  bytes += port.read_until_quiet(0.1);
  emu.stop();
  const std::string log = emu.log();
  const auto stream = emutest::log_events(log, "stream");
  ASSERT_EQ(stream.size(), 1u);
  const long long before_stop = std::stoll(stream[0].substr(stream[0].find("sent=") + 5));
  EXPECT_EQ(emutest::summary_field(log, "samples_sent"), before_stop + 1);
  EXPECT_EQ(static_cast<long long>(bytes.size()), 2 * (before_stop + 1));
  EXPECT_EQ(first_break(samples(bytes), 1024), -1);
}

// Cumulative byte counts after each read while the stream runs. The pty
// hands a long write to the reader in pieces, a busy machine's kernel
// worker some milliseconds apart, so a read waits out a few quiet
// milliseconds; joining two packets keeps the count a multiple of one.
std::vector<std::size_t> arrivals(emutest::Port& port, double seconds, std::string& bytes,
                                  std::vector<double>& at) {
  std::vector<std::size_t> totals;
  const auto t0 = std::chrono::steady_clock::now();
  for (;;) {
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (t >= seconds) break;
    const std::string got = port.read_until_quiet(0.004, 0.05);
    if (got.empty()) continue;
    bytes += got;
    totals.push_back(bytes.size());
    at.push_back(t);
  }
  return totals;
}

// The link's packets: while streaming, the host only ever holds whole
// packets (or bursts); after the stop the partial one comes after a short
// idle time, and an answer waits behind it.
TEST(EmulatorStream, BytesArriveInTheLinksPackets) {
  struct Case {
    const char* name;
    Args args;
    std::size_t packet;
    double seconds, min_gap_s;
  };
  const Case cases[] = {
      {"v3 usb packets", {"--usb-packets"}, 62, 0.5, 0.0},
      {"v3 windows bursts", {"--burst-bytes", "3968"}, 3968, 1.2, 0.25},
      {"v4", {"--model", "v4"}, 64, 0.5, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    emutest::Emulator emu(with(kRamp, c.args));
    emutest::Port port(emu.slave());
    port.send("\x15");
    std::string bytes;
    std::vector<double> at;
    const auto totals = arrivals(port, c.seconds, bytes, at);
    ASSERT_GE(totals.size(), 2u);
    for (const std::size_t t : totals) ASSERT_EQ(t % c.packet, 0u) << "at " << t;
    for (std::size_t i = 1; i < at.size(); ++i)
      EXPECT_GE(at[i] - at[i - 1], c.min_gap_s) << "burst " << i;
    const auto t_stop = std::chrono::steady_clock::now();
    port.send("x");
    port.send(std::string(1, '\0'));
    const std::string tail = port.read_until_quiet(0.1, 1.0);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t_stop).count();
    EXPECT_LT(took, 0.5) << "the partial packet waited too long";
    ASSERT_GE(tail.size(), 5u);
    EXPECT_EQ(tail.substr(tail.size() - 5), "BBIO1") << "the answer came before the stream's tail";
    bytes += tail.substr(0, tail.size() - 5);
    EXPECT_EQ(bytes.size() % 2, 0u);
    EXPECT_EQ(first_break(samples(bytes), 1024), -1);
    emu.stop();
    EXPECT_EQ(emutest::summary_field(emu.log(), "samples_sent"),
              static_cast<long long>(bytes.size() / 2));
  }
}

// A v4 runs well above 5720 samples/s, and unevenly: its rate over short
// windows swings, while the mean over seconds stays put.
TEST(EmulatorStream, V4RunsFastAndUnevenly) {
  emutest::Emulator emu(with(kRamp, {"--model", "v4"}));
  emutest::Port port(emu.slave());
  port.send("\x15");
  std::string bytes;
  std::vector<double> at;
  const auto totals = arrivals(port, 2.0, bytes, at);
  ASSERT_GT(totals.size(), 10u);
  const double mean = (totals.back() - totals.front()) / 2.0 / (at.back() - at.front());
  EXPECT_GT(mean, 6000.0);
  EXPECT_LT(mean, 6800.0);
  double lo = 1e9, hi = 0;
  std::size_t from = 0;
  for (std::size_t i = 1; i < at.size(); ++i) {
    if (at[i] - at[from] < 0.2) continue;
    const double r = (totals[i] - totals[from]) / 2.0 / (at[i] - at[from]);
    lo = std::min(lo, r);
    hi = std::max(hi, r);
    from = i;
  }
  EXPECT_GT(hi / lo, 1.2) << "steady between " << lo << " and " << hi;
  EXPECT_EQ(first_break(samples(bytes), 1024), -1);
}

// Line faults at given stream byte positions, exactly where asked.
TEST(EmulatorStream, ByteFaultsLandWhereAsked) {
  struct Edit {
    std::size_t pos;
    int insert;
  };  // insert < 0: drop the byte
  struct Case {
    const char* name;
    Args args;
    std::vector<Edit> edits;
  };
  const Case cases[] = {
      {"drop", {"--drop-byte-at", "101"}, {{101, -1}}},
      {"stray", {"--insert-byte-at", "100"}, {{100, 0xff}}},
      {"stray of a value", {"--insert-byte-at", "7:02"}, {{7, 0x02}}},
      {"repeated",
       {"--drop-byte-at", "11", "--insert-byte-at", "301:aa", "--drop-byte-at", "3000"},
       {{11, -1}, {301, 0xaa}, {3000, -1}}},
  };
  std::string ideal;
  for (int i = 0; i < 2500; ++i)
    ideal += std::string{static_cast<char>(i % 1024 >> 8), static_cast<char>(i & 0xff)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string expected = ideal;
    for (auto e = c.edits.rbegin(); e != c.edits.rend(); ++e) {
      if (e->insert < 0) expected.erase(e->pos, 1);
      else expected.insert(e->pos, 1, static_cast<char>(e->insert));
    }
    expected.resize(4000);
    emutest::Emulator emu(with(kRamp, with({"--unpaced"}, c.args)));
    emutest::Port port(emu.slave());
    port.send("\x15");
    EXPECT_EQ(port.read_n(expected.size()), expected);
    emu.stop();
    EXPECT_EQ(emutest::log_events(emu.log(), "fault").size(), c.edits.size());
  }
}

struct RangeCase {
  const char* name;
  Args args;
  int lo, hi;  // the extremes expected within two periods
};

TEST(EmulatorStream, WaveformsAreSentWithinTheConverterRange) {
  const RangeCase cases[] = {
      {"default sine", {}, 212, 812},
      {"clipped high", {"--offset", "900"}, 600, 1023},
      {"clipped low", {"--offset", "100"}, 0, 400},
      {"dc", {"--wave", "dc", "--offset", "700"}, 700, 700},
      {"negative dc", {"--wave", "dc", "--offset", "-50"}, 0, 0},
      {"square", {"--wave", "square", "--amplitude", "100", "--offset", "500"}, 400, 600},
      {"triangle", {"--wave", "triangle", "--amplitude", "100", "--offset", "500"}, 400, 600},
      {"dc with noise", {"--wave", "dc", "--noise", "20"}, 492, 532},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    emutest::Emulator emu(with({"--bitbang", "--unpaced"}, c.args));
    emutest::Port port(emu.slave());
    port.send("\x15");
    const auto got = samples(port.read_n(2 * 2 * 115));  // 50 Hz at 5720/s
    ASSERT_EQ(got.size(), 230u);
    const auto [lo, hi] = std::minmax_element(got.begin(), got.end());
    EXPECT_NEAR(*lo, c.lo, 2);
    EXPECT_NEAR(*hi, c.hi, 2);
  }
}

}  // namespace
