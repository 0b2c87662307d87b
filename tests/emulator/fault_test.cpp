// Device failures the plug-in must survive, and the emulator's own limits.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "emulator_process.h"

namespace {

using emutest::samples;

double since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Drains the port until it reports a hangup; false if none within 3 s.
bool wait_for_hangup(int fd) {
  const auto t0 = std::chrono::steady_clock::now();
  char buf[4096];
  while (since(t0) < 3.0) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) > 0 && (p.revents & POLLHUP)) return true;
    if (p.revents & POLLIN) (void)::read(fd, buf, sizeof buf);
  }
  return false;
}

TEST(EmulatorFaults, HangupLooksLikeAVanishedPort) {
  emutest::Emulator emu({"--bitbang", "--hangup-after", "0.2"});
  emutest::Port port(emu.slave());
  port.send("\x15");
  EXPECT_FALSE(port.read_n(200).empty()) << "streamed before hanging up";
  ASSERT_TRUE(wait_for_hangup(port.fd()));
  errno = 0;
  EXPECT_EQ(::write(port.fd(), "\0", 1), -1);
  EXPECT_EQ(errno, EIO);
  int status = 0;
  ASSERT_TRUE(emu.wait_exit(3.0, &status)) << "lingered after the hangup";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(emutest::log_events(emu.log(), "fault").at(0), "fault hangup-after");
}

TEST(EmulatorFaults, SilentAfterStopsSendingButKeepsThePort) {
  emutest::Emulator emu({"--bitbang", "--wave", "ramp", "--silent-after", "0.2"});
  emutest::Port port(emu.slave());
  port.send("\x15");
  const auto t0 = std::chrono::steady_clock::now();
  const std::string bytes = port.read_until_quiet(0.3, 3.0);
  EXPECT_LT(since(t0), 2.0) << "kept streaming";
  const auto got = samples(bytes);
  EXPECT_GT(got.size(), 100u);
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], i % 1024);
  port.send(std::string("x\0", 2));  // no answer either, from a hung device
  EXPECT_EQ(port.read_until_quiet(0.15), "");
  pollfd p{port.fd(), POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 0), 0) << "port reported " << p.revents;
  int status = 0;
  EXPECT_FALSE(emu.wait_exit(0.0, &status));
}

TEST(EmulatorFaults, MaxTimeEndsTheRunByItself) {
  emutest::Emulator emu({"--max-time", "0.2"});
  int status = 0;
  ASSERT_TRUE(emu.wait_exit(3.0, &status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string log = emu.log();
  EXPECT_EQ(emutest::log_events(log, "exit").at(0), "exit max-time");
  EXPECT_EQ(emutest::summary_field(log, "rx_bytes"), 0);
}

// The kept slave end means a client may come and go without the device
// noticing, as with a real USB serial adapter left plugged in.
TEST(EmulatorFaults, ClientsMayReopenThePort) {
  emutest::Emulator emu({"--bitbang"});
  for (int i = 0; i < 3; ++i) {
    emutest::Port port(emu.slave());
    port.send(std::string(1, '\0'));
    EXPECT_EQ(port.read_reply(5, 0.05), "BBIO1") << "open " << i;
  }
  int status = 0;
  EXPECT_FALSE(emu.wait_exit(0.0, &status));
}

}  // namespace
