// The sample stream: content, framing, stopping and pace.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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
long first_break(const std::vector<std::uint16_t>& v, std::uint32_t mod,
                 std::uint32_t first = 0) {
  for (std::size_t i = 0; i < v.size(); ++i)
    if (v[i] != (first + i) % mod) return static_cast<long>(i);
  return -1;
}

TEST(EmulatorStream, RampArrivesMsbFirstAndInOrder) {
  struct Case { Args extra; std::uint32_t mod; };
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
// resets the device, whose answer waits in the port for the next client.
TEST(EmulatorStream, ExitCommandLeavesTheBannerForTheNextClient) {
  emutest::Emulator emu(kRamp);
  {
    emutest::Port port(emu.slave());
    port.send("\x15");
    ASSERT_EQ(port.read_n(200).size(), 200u);
    port.send("\x0f\x0f");
  }
  emutest::Port next(emu.slave());
  const std::string reset = std::string("\x01") + "Bus Pirate v3 emulator\r\nHiZ>";
  const std::string queued = next.read_until_quiet(0.1);
  ASSERT_GE(queued.size(), reset.size());
  const std::string tail = queued.substr(0, queued.size() - reset.size());
  EXPECT_EQ(queued.substr(tail.size()), reset);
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
  while (std::chrono::steady_clock::now() < until)
    bytes += port.read_until_quiet(0.02, 0.05);
  const auto got = samples(bytes);
  EXPECT_GE(got.size(), 4000u);
  EXPECT_LE(got.size(), 7500u);
  EXPECT_EQ(first_break(got, 1024), -1);
  port.send("x");
  port.read_until_quiet(0.1);
  emu.stop();
  EXPECT_EQ(emutest::summary_field(emu.log(), "overruns"), 0);
}

// A stalled reader loses samples instead of slowing the device's clock,
// and what does arrive stays framed on sample boundaries.
TEST(EmulatorStream, StalledReaderCausesOverrunsNotDelay) {
  emutest::Emulator emu(with(kRamp, {"--rate", "200000"}));
  emutest::Port port(emu.slave());
  port.send("\x15");
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  std::string bytes = port.read_until_quiet(0.05, 0.3);
  port.send("x");
  bytes += port.read_until_quiet(0.1);
  port.send(std::string(1, '\0'));
  EXPECT_EQ(port.read_reply(5), "BBIO1");
  ASSERT_EQ(bytes.size() % 2, 0u);
  const auto got = samples(bytes);
  for (const auto v : got) ASSERT_LE(v, 1023) << "misaligned sample";
  emu.stop();
  const std::string log = emu.log();
  EXPECT_EQ(emutest::summary_field(log, "samples_sent"), static_cast<long long>(got.size()));
  const long long dropped = emutest::summary_field(log, "overruns");
  EXPECT_GT(dropped, 0);
  // 0.4 s at 200000/s is 80000 samples, far more than the pty holds.
  EXPECT_GT(dropped + static_cast<long long>(got.size()), 40000);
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
