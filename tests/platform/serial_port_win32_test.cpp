// The Win32 serial port itself, under Wine against the device emulator on
// COM<n> (silent, so the line stays quiet; tests/devices/run_wine_device.sh starts it). A quiet
// read would wait its whole total timeout (10.28 s for a block) but for
// CancelRead, on which a prompt Disconnect relies.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "session/port_timeouts.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

struct Cancel {
  const char* name;
  int afterMs;  // -1: before the read starts
};

void PrintTo(const Cancel& c, std::ostream* os) { *os << c.name; }

class Win32Port : public testing::TestWithParam<Cancel> {};

TEST_P(Win32Port, CancelEndsAReadOnAQuietLineAtOnce) {
  const char* com = std::getenv("VOLTLINK_TEST_COM");
  if (!com) GTEST_SKIP() << "needs the device emulator: run through run_wine_device.sh";
  const std::string name = std::string("\\\\.\\COM") + com;
  uint32_t error = 0;
  std::unique_ptr<platform::SerialPort> port = platform::OpenSerialPort(name.c_str(), &error);
  ASSERT_NE(port, nullptr) << name << ": error " << error;
  ASSERT_TRUE(port->SetTimeouts(voltlink::session::kBitbangTimeouts));

  Clock::time_point cancelled = Clock::now();
  if (GetParam().afterMs < 0) port->CancelRead();
  std::thread host([&] {
    if (GetParam().afterMs < 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(GetParam().afterMs));
    cancelled = Clock::now();
    port->CancelRead();
  });
  char buffer[1024];
  uint32_t got = 1;
  const platform::ReadResult result = port->Read(buffer, sizeof buffer, &got);
  host.join();
  EXPECT_EQ(result, platform::ReadResult::Cancelled);
  EXPECT_EQ(got, 0u);
  // About 1.5 ms measured; a read left to Wine's own quiet-line end takes 100.
  EXPECT_LT(MsSince(cancelled), 40);
}

INSTANTIATE_TEST_SUITE_P(Cancels, Win32Port,
                         testing::Values(Cancel{"During", 50}, Cancel{"BeforeTheRead", -1}),
                         [](const testing::TestParamInfo<Cancel>& info) {
                           return info.param.name;
                         });

}  // namespace
