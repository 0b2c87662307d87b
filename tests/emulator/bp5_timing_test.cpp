// The bp5 model's timing on a simulated clock: when the firmware sees a
// request, when its answer reaches the host, its 500 ms wait, and the rate
// one request in flight gets. No wall clock: every time here is given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emulator/bp5_device.h"
#include "protocol/bpio_wire.h"

namespace {

using emulator::Bp5Config;
using emulator::Bp5Device;

const std::vector<uint8_t> kRequest = bpio::StatusRequestFrame({bpio::Query::kAdc});

struct Played {
  std::vector<std::string> log;
};

Bp5Device Open(const Bp5Config& config, Played* played) {
  Bp5Device device(config, [played](const char* kind, const std::string& details) {
    played->log.push_back(std::string(kind) + " " + details);
  });
  device.host_opened(0.0);
  return device;
}

// Runs the device to the moment it next has something to do, at most `until`.
double RunUntilDue(Bp5Device& device, double now, double until, std::string* got) {
  while (got->empty() || got->back() != '\0') {
    const double next = device.next_event();
    if (next < 0 || next > until) return -1;
    now = std::max(now, next);
    device.advance(now);
    *got += device.take_due(now);
  }
  return now;
}

TEST(Bp5Timing, AnAnswerTakesItsFramesAndItsService) {
  const struct {
    double frame_s, service_s, sent_at, answered_at;
  } cases[] = {
      // Reaches the firmware at 11 ms, written at 12.08 ms, the host has it at 13 ms.
      {0.001, 0.00108, 0.0105, 0.013},
      {0.001, 0.00108, 0.0100, 0.013},  // on a frame's start: the next frame
      {0.001, 0.0025, 0.0105, 0.014},
      {0.0, 0.00108, 0.0105, 0.01158},  // no frames: the service alone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent_at);
    Bp5Config config;
    config.usb_frame_s = c.frame_s;
    config.service_s = c.service_s;
    Played played;
    Bp5Device device = Open(config, &played);
    device.host_wrote(kRequest.data(), kRequest.size(), c.sent_at);
    std::string got;
    EXPECT_NEAR(RunUntilDue(device, c.sent_at, 1.0, &got), c.answered_at, 1e-9);
    EXPECT_EQ(got.size(), 126u);
  }
}

TEST(Bp5Timing, OneRequestInFlightGetsThreeFramesEach) {
  const struct {
    double frame_s;
    double per_s;
  } cases[] = {{0.001, 1000.0 / 3}, {0.0, 1 / 0.00108}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame_s);
    Bp5Config config;
    config.usb_frame_s = c.frame_s;
    Played played;
    Bp5Device device = Open(config, &played);
    double now = 0.0;
    const int kRequests = 1000;
    for (int i = 0; i < kRequests; ++i) {
      device.host_wrote(kRequest.data(), kRequest.size(), now);  // at once, as a host does
      std::string got;
      now = RunUntilDue(device, now, now + 1.0, &got);
      ASSERT_GT(now, 0);
    }
    EXPECT_NEAR(kRequests / now, c.per_s, c.per_s * 0.002);
  }
}

TEST(Bp5Timing, AFrameNeverEndedIsAnsweredAfterHalfASecond) {
  Bp5Config config;
  Played played;
  Bp5Device device = Open(config, &played);
  const uint8_t exit_pair[2] = {0x0f, 0x0f};
  device.host_wrote(exit_pair, 2, 0.0105);
  std::string got;
  // Read by the firmware at 11 ms; it gives up 500 ms later, the host has
  // the error at the next frame.
  EXPECT_NEAR(RunUntilDue(device, 0.0105, 2.0, &got), 0.512, 1e-9);
  EXPECT_EQ(played.log.back(), std::string("reply error ") + bpio::kErrorTimeout + " (62 bytes)");
}

TEST(Bp5Timing, BytesWaitWhileTheFirmwareAnswers) {
  // A second request sent while the first is being answered is read when
  // the firmware is free, and answered a service after that (no frames
  // here, so only the firmware's own time counts).
  Bp5Config config;
  config.usb_frame_s = 0.0;
  Played played;
  Bp5Device device = Open(config, &played);
  device.host_wrote(kRequest.data(), kRequest.size(), 0.0100);  // answered at 11.08 ms
  device.host_wrote(kRequest.data(), kRequest.size(), 0.0105);  // read at 11.08 ms
  std::string first, second;
  EXPECT_NEAR(RunUntilDue(device, 0.0100, 1.0, &first), 0.01108, 1e-9);
  EXPECT_NEAR(RunUntilDue(device, 0.01108, 1.0, &second), 0.01216, 1e-9);
}

}  // namespace
