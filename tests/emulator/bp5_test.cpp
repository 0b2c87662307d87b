// The Bus Pirate 5/5XL/6 in its binary mode (--model bp5): its answers to
// good and bad frames, the faults it must not survive, the pins, the
// unread reply that waits for the next open, and the options it refuses.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "emulator_process.h"
#include "protocol/bpio_device.h"
#include "protocol/bpio_wire.h"
#include "protocol/cobs.h"

namespace {

using emutest::Args;

std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

std::string AdcFrame() { return Bytes(bpio::StatusRequestFrame({bpio::Query::kAdc})); }

// The ADC request with one byte of its flatbuffer changed, as a frame. In
// the request the RequestPacket lies at 16 (contents type at 25, version
// at 29, minimum minor at 26), its vtable at 4 (the contents entry at 14);
// the StatusRequest's vtable at 30 (the query entry at 34).
std::string Changed(size_t at, uint8_t value) {
  std::vector<uint8_t> request = bpio::BuildStatusRequest({bpio::Query::kAdc});
  request[at] = value;
  return Bytes(cobs::EncodeFrame(request.data(), request.size()));
}

// Reads one frame, up to and including its 0x00; what came by `limit_s`.
std::string ReadFrame(emutest::Port& port, double limit_s = 2.0) {
  using clock = std::chrono::steady_clock;
  const auto end = clock::now() + std::chrono::duration<double>(limit_s);
  std::string frame;
  while (frame.empty() || frame.back() != '\0') {
    const double left = std::chrono::duration<double>(end - clock::now()).count();
    if (left <= 0) break;
    const std::string byte = port.read_n(1, left);
    if (byte.empty()) break;
    frame += byte;
  }
  return frame;
}

struct Read {
  bpio::ReplyKind kind;
  bpio::StatusReply reply;
};

Read Parse(const std::string& frame) {
  Read r;
  std::string problem;
  const auto* data = reinterpret_cast<const uint8_t*>(frame.data());
  r.kind = bpio::ReadStatusFrame(data, frame.empty() ? 0 : frame.size() - 1, &r.reply, &problem);
  return r;
}

// What the firmware reports for a level: mV = 6600 * raw / 4096 of the
// nearest 12-bit step.
uint32_t Reported(double mv) {
  return static_cast<uint32_t>(6600 * std::lround(mv * 4096 / 6600) / 4096);
}

TEST(Bp5, AnswersEachFrameAsTheFirmwareDoes) {
  const struct {
    const char* name;
    std::string sent;
    std::vector<std::string> errors;  // one per frame expected; "" is a status reply
  } cases[] = {
      {"an ADC request", AdcFrame(), {""}},
      {"a lone zero", std::string(1, '\0'), {bpio::kErrorCobsDecode}},
      {"no COBS", std::string("\x05\x11\x22\x00", 4), {bpio::kErrorCobsDecode}},
      {"no flatbuffer",
       Bytes(cobs::EncodeFrame(reinterpret_cast<const uint8_t*>("\x40\0\0\0"), 4)),
       {bpio::kErrorInvalid}},
      {"version 3", Changed(29, 3), {bpio::kErrorVersion}},
      {"minimum minor 3", Changed(26, 3), {bpio::kErrorMinorVersion}},
      {"status without its table", Changed(14, 0), {bpio::kErrorStatusNull}},
      {"a frame over 643 bytes",
       std::string(700, 'A') + std::string(1, '\0'),
       {bpio::kErrorOverflow, bpio::kErrorCobsDecode}},
      {"the exit pair", "\x0f\x0f", {bpio::kErrorTimeout}},
      {"the stream command", "\x15", {bpio::kErrorTimeout}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    emutest::Emulator emu({"--model", "bp5"});
    emutest::Port port(emu.slave());
    port.send(c.sent);
    for (const std::string& error : c.errors) {
      const Read r = Parse(ReadFrame(port));
      if (error.empty()) {
        EXPECT_EQ(r.kind, bpio::ReplyKind::kStatus);
        EXPECT_TRUE(r.reply.has_adc);
      } else {
        EXPECT_EQ(r.kind, bpio::ReplyKind::kDeviceError);
        EXPECT_EQ(r.reply.error, error);
      }
    }
    // And the device still answers a good request after it.
    port.send(AdcFrame());
    EXPECT_EQ(Parse(ReadFrame(port)).kind, bpio::ReplyKind::kStatus);
  }
}

TEST(Bp5, ALoneZerosAnswerIsTheFirmwaresFrame) {
  emutest::Emulator emu({"--model", "bp5"});
  emutest::Port port(emu.slave());
  port.send(std::string(1, '\0'));
  const std::string frame = ReadFrame(port);
  EXPECT_EQ(frame.size(), 46u);
  EXPECT_EQ(frame.substr(0, 5), std::string("\x02\x04\x01\x01\x06", 5));
}

TEST(Bp5, RequestsTheFirmwareDoesNotSurviveStopTheDevice) {
  const struct {
    const char* name;
    std::string request;
  } cases[] = {
      {"contents type 0", Changed(25, 0)},
      {"contents type 4", Changed(25, 4)},
      {"contents type 200", Changed(25, 200)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    emutest::Emulator emu({"--model", "bp5"});
    emutest::Port port(emu.slave());
    port.send(c.request);
    EXPECT_EQ(ReadFrame(port, 0.3), "");
    port.send(AdcFrame());
    EXPECT_EQ(ReadFrame(port, 0.3), "") << "a crashed device answered";
    emu.stop();
    EXPECT_EQ(emutest::log_events(emu.log(), "crash").size(), 1u);
  }
}

TEST(Bp5, RequestsAScopeNeverSendsAreLoggedAsUnsafe) {
  const struct {
    const char* name;
    std::string sent;
    bool answered;
  } cases[] = {
      {"a configuration request", Changed(25, 2), true},
      {"a data request", Changed(25, 3), true},
      {"a data request without its table",
       [] {
         std::vector<uint8_t> r = bpio::BuildStatusRequest({bpio::Query::kAdc});
         r[25] = 3;
         r[14] = 0;
         return Bytes(cobs::EncodeFrame(r.data(), r.size()));
       }(),
       false},
      {"a status request without a query", Changed(34, 0), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    emutest::Emulator emu({"--model", "bp5"});
    emutest::Port port(emu.slave());
    port.send(c.sent);
    EXPECT_EQ(ReadFrame(port, 0.3).empty(), !c.answered);
    emu.stop();
    EXPECT_FALSE(emutest::log_events(emu.log(), "unsafe").empty());
    EXPECT_TRUE(emutest::log_events(emu.log(), "crash").empty());
  }
  // The ADC request itself is not.
  emutest::Emulator emu({"--model", "bp5"});
  emutest::Port port(emu.slave());
  port.send(AdcFrame());
  ReadFrame(port);
  emu.stop();
  EXPECT_TRUE(emutest::log_events(emu.log(), "unsafe").empty());
}

TEST(Bp5, TwoFramesInOneWriteGetOneAnswer) {
  emutest::Emulator emu({"--model", "bp5"});
  emutest::Port port(emu.slave());
  port.send(AdcFrame() + AdcFrame());
  EXPECT_EQ(Parse(ReadFrame(port)).kind, bpio::ReplyKind::kStatus);
  EXPECT_EQ(ReadFrame(port, 0.3), "");
  emu.stop();
  EXPECT_EQ(emutest::log_events(emu.log(), "lost").size(), 1u);
}

TEST(Bp5, TheChosenPinCarriesTheSignalAndTheOthersStayPut) {
  // 310 counts of 6.6/1024 V: 1998 mV.
  for (int pin : {0, 3, 7}) {
    SCOPED_TRACE(pin);
    emutest::Emulator emu(
        {"--model", "bp5", "--pin", std::to_string(pin), "--wave", "dc", "--offset", "310"});
    emutest::Port port(emu.slave());
    port.send(AdcFrame());
    const Read r = Parse(ReadFrame(port));
    ASSERT_EQ(r.kind, bpio::ReplyKind::kStatus);
    for (int p = 0; p < bpio::kPinCount; ++p)
      EXPECT_EQ(r.reply.adc_mv[p],
                p == pin ? Reported(310 * 6600.0 / 1024) : Reported(400.0 * (p + 1)))
          << "IO" << p;
  }
}

TEST(Bp5, TheSineOnThePinSpansItsLevels) {
  // A period no whole number of milliseconds divides: whatever pace the
  // requests settle into on a busy machine (3 ms, 4 ms, 10 ms), their
  // phases spread over the whole period instead of landing on a few points.
  emutest::Emulator emu({"--model", "bp5", "--freq", "47.3"});
  emutest::Port port(emu.slave());
  uint32_t low = 1u << 31, high = 0;
  for (int i = 0; i < 60; ++i) {  // about 0.2 s: nine periods
    port.send(AdcFrame());
    const Read r = Parse(ReadFrame(port));
    ASSERT_EQ(r.kind, bpio::ReplyKind::kStatus);
    low = std::min(low, r.reply.adc_mv[0]);
    high = std::max(high, r.reply.adc_mv[0]);
  }
  // 512 +- 300 counts: 1366 .. 5233 mV; sampled at random phases.
  EXPECT_LT(low, 1700u);
  EXPECT_GT(high, 4900u);
}

TEST(Bp5, TheVersionNamesTheHardwareAsked) {
  const struct {
    const char* hardware;
    bpio::Board model;
  } cases[] = {{"5", bpio::Board::kBusPirate5},
               {"5xl", bpio::Board::kBusPirate5XL},
               {"6", bpio::Board::kBusPirate6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hardware);
    emutest::Emulator emu({"--model", "bp5", "--hardware", c.hardware});
    emutest::Port port(emu.slave());
    port.send(Bytes(bpio::StatusRequestFrame({bpio::Query::kVersion, bpio::Query::kAdc})));
    const Read r = Parse(ReadFrame(port));
    ASSERT_EQ(r.kind, bpio::ReplyKind::kStatus);
    ASSERT_TRUE(r.reply.has_version);
    EXPECT_EQ(bpio::BoardFromVersion(r.reply.hardware_major, r.reply.hardware_minor), c.model);
    EXPECT_TRUE(r.reply.has_adc);
  }
}

TEST(Bp5, RequestedFaultsHitTheRequestsNamed) {
  emutest::Emulator emu({"--model", "bp5", "--error-at", "2", "--cut-at", "3"});
  emutest::Port port(emu.slave());
  const bpio::ReplyKind expected[] = {bpio::ReplyKind::kStatus, bpio::ReplyKind::kDeviceError,
                                      bpio::ReplyKind::kMalformed, bpio::ReplyKind::kStatus};
  for (bpio::ReplyKind kind : expected) {
    port.send(AdcFrame());
    EXPECT_EQ(Parse(ReadFrame(port)).kind, kind);
  }
}

TEST(Bp5, SilenceAndUnplugCountFromTheHostsFirstBytes) {
  const struct {
    const char* name;
    Args args;
    bool first_answered;  // the request sent at once
    const char* then;     // the log line that says the fault took effect
    bool later_answered;  // a request after that
    bool hung_up;
  } cases[] = {
      {"silent", {"--silent"}, false, nullptr, false, false},
      {"silent after 0.2 s", {"--silent-after", "0.2"}, true, "fault silent-after", false, false},
      {"unplugged after 0.2 s", {"--hangup-after", "0.2"}, true, "exit hangup", false, true},
      {"neither", {}, true, nullptr, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Args args = {"--model", "bp5"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    emutest::Emulator emu(args);
    emutest::Port port(emu.slave());
    port.send(AdcFrame());
    EXPECT_EQ(ReadFrame(port, 0.3).empty(), !c.first_answered);
    if (c.then) {
      ASSERT_TRUE(emu.wait_for_log(c.then, 3000));
    }
    if (c.hung_up) {
      pollfd p{port.fd(), POLLIN, 0};
      EXPECT_EQ(::poll(&p, 1, 2000), 1);
      EXPECT_TRUE(p.revents & (POLLHUP | POLLERR));
      continue;
    }
    port.send(AdcFrame());
    EXPECT_EQ(ReadFrame(port, 0.3).empty(), !c.later_answered);
  }
}

TEST(Bp5, AReplyLeftUnreadWaitsForTheNextOpen) {
  emutest::Emulator emu({"--model", "bp5"});
  {
    emutest::Port port(emu.slave());
    port.send(AdcFrame());
  }  // closed at once, long before the answer
  ASSERT_TRUE(emu.wait_for_log("stale a reply waits in the device", 2000));
  // The reply is in the device, not the host's side: it comes after the
  // host's open and the purge a host does at once.
  emutest::Port again(emu.slave());
  ::tcflush(again.fd(), TCIFLUSH);
  EXPECT_EQ(Parse(ReadFrame(again)).kind, bpio::ReplyKind::kStatus);
  EXPECT_EQ(ReadFrame(again, 0.2), "");
}

TEST(Bp5, WhatTheHostHadButDidNotReadGoesWithTheClose) {
  emutest::Emulator emu({"--model", "bp5"});
  {
    emutest::Port port(emu.slave());
    port.send(AdcFrame());
    pollfd ready{port.fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 2000), 1);  // the reply is in, unread
  }
  // A pty's close is not the driver's: the emulator drops what the host's
  // side held when it sees the close.
  ASSERT_TRUE(emu.wait_for_log("host closed the port", 2000));
  emutest::Port again(emu.slave());
  EXPECT_EQ(ReadFrame(again, 0.3), "") << "a reply the host's side had came again";
}

TEST(Bp5, AStaleReplyCanWaitFromTheStart) {
  emutest::Emulator emu({"--model", "bp5", "--stale-reply"});
  emutest::Port port(emu.slave());
  EXPECT_EQ(Parse(ReadFrame(port)).kind, bpio::ReplyKind::kStatus);
}

}  // namespace
