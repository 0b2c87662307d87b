// The device the benchmarks play themselves: the emulator's core behind a
// pty, answering as a v3 in bitbang mode that a reset does not leave.
#include <gtest/gtest.h>

#include <string>

#include "emulator/pty_device.h"
#include "emulator_process.h"

namespace {

struct Played {
  const char* name;
  std::string sent;
  std::string answer;  // everything the host gets back, exactly
  bool started, stopped;
};

void PrintTo(const Played& p, std::ostream* os) { *os << p.name; }

class PtyDeviceAnswers : public ::testing::TestWithParam<Played> {};

TEST_P(PtyDeviceAnswers, AsTheBenchmarksNeed) {
  const Played& p = GetParam();
  common::PtyDevice device;
  std::string error;
  ASSERT_TRUE(device.Open(error)) << error;
  emutest::Port port(device.SlavePath());
  port.send(p.sent);
  common::PtyDevice::Events seen;
  // Each poll takes one read; a few cover bytes that arrive in pieces.
  for (int i = 0; i < 5; ++i) {
    common::PtyDevice::Events e = device.Poll(20);
    seen.started |= e.started;
    seen.stopped |= e.stopped;
  }
  EXPECT_EQ(port.read_reply(p.answer.size()), p.answer);
  EXPECT_EQ(seen.started, p.started);
  EXPECT_EQ(seen.stopped, p.stopped);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, PtyDeviceAnswers,
    ::testing::Values(
        Played{"zero_answered_at_once", std::string(2, '\0'), "BBIO1BBIO1", false, false},
        Played{"stream_start", "\x15", "", true, false},
        Played{"stopping_byte_swallowed", std::string("\x15\0", 2), "", true, true},
        // The plug-in's exit pair: the device is still in bitbang mode after it,
        // so the next Connect's first zero is answered.
        Played{"exit_pair_keeps_bitbang", std::string("\x15\x0f\x0f\0", 4), "BBIO1", true, true}),
    [](const ::testing::TestParamInfo<Played>& info) { return std::string(info.param.name); });

}  // namespace
