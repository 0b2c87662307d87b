// The serial port's read contract while it paces itself, on a pty this test
// plays the device on: a block streamed in small chunks arrives whole and in
// order; bytes already queued are taken at once, not after a pace sleep; a
// line that stops ends the read about the interval timeout after its last
// byte; a cancel ends a pace sleep at once; a hang-up fails the read in
// whatever it was doing, in time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "session/port_timeouts.h"
#include "temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const platform::SerialTimeouts& kTimeouts = voltlink::session::kBitbangTimeouts;

double MsSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

class PacedRead : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    int slave = -1;
    char name[128];
    ASSERT_EQ(openpty(&master_, &slave, name, nullptr, nullptr), 0);
    termios t{};
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    close(slave);
    ASSERT_EQ(symlink(name, (dir_.path() + "/com9").c_str()), 0);
    setenv("VOLTLINK_SERIAL_DIR", dir_.path().c_str(), 1);
    uint32_t error = 0;
    port_ = platform::OpenSerialPort("\\\\.\\COM9", &error);
    ASSERT_NE(port_, nullptr) << error;
    platform::LineSettings line{};
    ASSERT_TRUE(port_->SetTimeouts(kTimeouts));
    ASSERT_TRUE(
        port_->ConfigureLine(line, 115200, 8, platform::Parity::None, platform::StopBits::One));
  }
  void TearDown() override {
    port_.reset();
    if (master_ >= 0) close(master_);
  }
  void Send(const std::vector<uint8_t>& bytes, size_t from, size_t count) {
    ASSERT_EQ(write(master_, bytes.data() + from, count), static_cast<ssize_t>(count));
  }
  static std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + i / 256);
    return v;
  }

  testing_support::TempDir dir_{"voltlink-paced"};
  int master_ = -1;
  std::unique_ptr<platform::SerialPort> port_;
};

TEST_F(PacedRead, BlocksStreamedInSmallChunksArriveWholeAndInOrder) {
  const std::vector<uint8_t> sent = Pattern(4 * 1024);
  std::thread device([&] {
    for (size_t at = 0; at < sent.size(); at += 57) {  // about the device rate, 5 ms chunks
      Send(sent, at, std::min<size_t>(57, sent.size() - at));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  std::vector<uint8_t> got(sent.size());
  for (size_t block = 0; block < 4; ++block) {
    uint32_t n = 0;
    EXPECT_EQ(port_->Read(got.data() + block * 1024, 1024, &n), platform::ReadResult::Ok);
    EXPECT_EQ(n, 1024u) << "block " << block;
  }
  device.join();
  EXPECT_EQ(got, sent);
}

TEST_F(PacedRead, QueuedBytesAreTakenAtOnceAndTheRestOfABurstFollows) {
  // An adapter's burst: several blocks at once, then quiet.
  const std::vector<uint8_t> sent = Pattern(3968);
  Send(sent, 0, sent.size());
  std::vector<uint8_t> got(4096);
  uint32_t n = 0;
  auto start = Clock::now();
  ASSERT_EQ(port_->Read(got.data(), 1024, &n), platform::ReadResult::Ok);
  // Far below the ~95 ms a pace sleep for a whole block would take.
  EXPECT_LT(MsSince(start), 40);
  EXPECT_EQ(n, 1024u);
  uint32_t total = n;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(port_->Read(got.data() + total, 1024, &n), platform::ReadResult::Ok);
    total += n;
  }
  got.resize(total);
  EXPECT_EQ(got, sent);
}

TEST_F(PacedRead, ALineThatStopsEndsTheReadAboutTheIntervalAfterItsLastByte) {
  // The second chunk comes during the pace sleep the first one starts.
  const std::vector<uint8_t> sent = Pattern(200);
  Clock::time_point last;
  std::thread device([&] {
    Send(sent, 0, 100);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Send(sent, 100, 100);
    last = Clock::now();
  });
  std::vector<uint8_t> got(1024);
  uint32_t n = 0;
  EXPECT_EQ(port_->Read(got.data(), 1024, &n), platform::ReadResult::Ok);
  device.join();
  double quiet = MsSince(last);
  EXPECT_EQ(n, 200u);
  // The interval counts from when the bytes can have come in at the line
  // rate, not from the wake that found them (that would be ~185 ms).
  EXPECT_GT(quiet, 60);
  EXPECT_LT(quiet, 150);
}

TEST_F(PacedRead, ACancelEndsAPaceSleepAtOnceAndKeepsWhatCame) {
  const std::vector<uint8_t> sent = Pattern(100);
  Send(sent, 0, sent.size());
  Clock::time_point cancelled;
  std::thread host([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // inside the ~90 ms sleep
    cancelled = Clock::now();
    port_->CancelRead();
  });
  std::vector<uint8_t> got(1024);
  uint32_t n = 0;
  EXPECT_EQ(port_->Read(got.data(), 1024, &n), platform::ReadResult::Cancelled);
  host.join();
  EXPECT_LT(MsSince(cancelled), 20);
  EXPECT_EQ(n, 100u);
}

// An unplug (the other end closes, the tty hangs up) in each thing a paced
// read may be doing: it fails, and says so at once, or at the end of a pace
// sleep (which watches only the cancel pipe); never at the 10.28 s total
// timeout, never as a quiet read that ends Ok.
struct HangUp {
  const char* name;
  size_t sent;        // bytes queued before the read starts
  bool paced;         // false: a reply's read, which waits for its first byte
  int hangUpAfterMs;  // into the read; -1: before it starts
  double reportMs;    // the longest from the hang-up to the failure
};

void PrintTo(const HangUp& h, std::ostream* os) { *os << h.name; }

class PacedReadHangUp : public PacedRead, public testing::WithParamInterface<HangUp> {};

TEST_P(PacedReadHangUp, FailsTheReadInTime) {
  const HangUp& h = GetParam();
  port_->PaceReads(h.paced);
  const std::vector<uint8_t> sent = Pattern(h.sent);
  if (h.sent) Send(sent, 0, sent.size());
  Clock::time_point hungUp = Clock::now();
  auto hangUp = [&] {
    close(master_);
    master_ = -1;
    hungUp = Clock::now();
  };
  if (h.hangUpAfterMs < 0) hangUp();
  std::thread device([&] {
    if (h.hangUpAfterMs < 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(h.hangUpAfterMs));
    hangUp();
  });
  std::vector<uint8_t> got(1024);
  uint32_t n = 0;
  EXPECT_EQ(port_->Read(got.data(), 1024, &n), platform::ReadResult::Failed);
  device.join();
  EXPECT_LT(MsSince(hungUp), h.reportMs);
}

// The plug-in's block of 1024 bytes at 115200 baud: a pace sleep for the 924
// bytes that 100 queued ones leave missing is about 87 ms; 1000 queued ones
// leave a tail of 24 too short to sleep for, which is waited for.
INSTANTIATE_TEST_SUITE_P(States, PacedReadHangUp,
                         testing::Values(HangUp{"LookingAtTheQueue", 0, true, -1, 250},
                                         HangUp{"WaitingOnAQuietLine", 0, true, 20, 250},
                                         HangUp{"TakenPartWaitingForTheTail", 1000, true, 20, 250},
                                         HangUp{"InAPaceSleep", 100, true, 20, 87 + 250},
                                         HangUp{"WaitingForAReply", 0, false, 20, 250}),
                         [](const testing::TestParamInfo<HangUp>& info) {
                           return info.param.name;
                         });

}  // namespace
