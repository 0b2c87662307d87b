// The bp5 model's timing on a simulated clock: when the firmware sees a
// request, when its answer reaches the host, its 500 ms wait, and the rate
// one request in flight gets. No wall clock: every time here is given.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "emulator/bp5_device.h"
#include "protocol/bpio_wire.h"
#include "protocol/cobs.h"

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

TEST(Bp5Timing, WhateverTheHostWritesComesBackAsWholeReadableFrames) {
  // Good requests, lone zeros, junk and frames cut short, at random times
  // (a fixed seed: the same run every time). Everything the device sends
  // must be whole frames a host can read: a status or an error, nothing
  // malformed, and nothing before the host asked.
  std::mt19937 random(20261222);
  const std::vector<uint8_t> version = bpio::StatusRequestFrame({bpio::Query::kVersion});
  for (int run = 0; run < 50; ++run) {
    SCOPED_TRACE(run);
    Bp5Config config;
    config.usb_frame_s = run % 2 ? 0.001 : 0.0;
    Played played;
    Bp5Device device = Open(config, &played);
    double now = 0.0;
    std::string out;
    int delimiters_sent = 0;
    for (int write = 0; write < 40; ++write) {
      now += std::uniform_real_distribution<double>(0.0, 0.004)(random);
      std::vector<uint8_t> bytes;
      switch (random() % 5) {
        case 0: bytes = kRequest; break;
        case 1: bytes = version; break;
        case 2: bytes = {0x00}; break;
        case 3:
          bytes = std::vector<uint8_t>(kRequest.begin(), kRequest.begin() + random() % 53);
          break;
        default:
          for (unsigned n = random() % 8; n > 0; --n)
            bytes.push_back(static_cast<uint8_t>(random() % 255 + 1));
      }
      for (uint8_t b : bytes) delimiters_sent += b == 0;
      device.host_wrote(bytes.data(), bytes.size(), now);
      device.advance(now);
      out += device.take_due(now);
    }
    now += 1.0;  // every wait over
    device.advance(now);
    out += device.take_due(now);
    ASSERT_FALSE(device.crashed());

    int frames = 0;
    size_t start = 0;
    for (size_t end = out.find('\0'); end != std::string::npos; end = out.find('\0', start)) {
      bpio::StatusReply reply;
      std::string problem;
      const auto* data = reinterpret_cast<const uint8_t*>(out.data() + start);
      const bpio::ReplyKind kind = bpio::ReadStatusFrame(data, end - start, &reply, &problem);
      EXPECT_TRUE(kind == bpio::ReplyKind::kStatus || kind == bpio::ReplyKind::kDeviceError)
          << problem;
      ++frames;
      start = end + 1;
    }
    EXPECT_EQ(start, out.size()) << "a frame left unfinished";
    // One answer per frame the firmware saw end, plus its timeouts; never more
    // answers than frames and waits could ask for.
    EXPECT_LE(frames, delimiters_sent + 40);
    EXPECT_GT(frames, 0);
  }
}

}  // namespace
