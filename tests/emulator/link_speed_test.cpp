// The v3's link speed as the v6.1 firmware plays it: the `b` command in its
// forms and the exact answers, the space it waits for at the new rate, the
// reset to 115200, a stream paced by the UART, and what each end hears when
// the two rates differ. A v4 takes the command and keeps its pace.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "emulator/model.h"
#include "emulator/uart_line.h"
#include "emulator_process.h"
#include "protocol/link_rates.h"

namespace {

using emutest::Args;

const std::string kCut = "Adjust your terminal\r\nSpace to conti\xf0";
const std::string kWhole = "Adjust your terminal\r\nSpace to continue\r\n";
const std::string kMenu =
    "Set serial port speed: (bps)\r\n 1. 300\r\n 2. 1200\r\n 3. 2400\r\n 4. 4800\r\n"
    " 5. 9600\r\n 6. 19200\r\n 7. 38400\r\n 8. 57600\r\n 9. 115200\r\n10. BRG raw value\r\n"
    "\r\n(9)>";
const std::string kBrgPrompt = "Enter raw value for BRG\r\n\r\n(34)>";

// One exchange: the host's port at `baud`, what it sends, all it gets back.
struct Step {
  std::uint32_t baud;
  std::string sent;
  std::string answer;
};

struct Dialogue {
  const char* name;
  Args args;
  std::vector<Step> steps;
};

void PrintTo(const Dialogue& d, std::ostream* os) { *os << d.name; }

class LinkSpeed : public ::testing::TestWithParam<Dialogue> {};

TEST_P(LinkSpeed, AnswersAsTheFirmware) {
  const Dialogue& d = GetParam();
  emutest::Emulator emu(d.args);
  emutest::Port port(emu.slave());
  for (const Step& s : d.steps) {
    SCOPED_TRACE("sent " + testing::PrintToString(s.sent) + " at " + std::to_string(s.baud));
    port.set_speed(s.baud);
    port.send(s.sent);
    const std::string got = port.read_reply(s.answer.size(), 0.15);
    EXPECT_EQ(got, s.answer) << emu.log();
  }
}

const std::string kZeros(20, '\0');

const Dialogue kDialogues[] = {
    {"one_line_form_then_space_at_the_new_rate",
     {},
     {{115200, "b 10 3\n", "b 10 3\r\n" + kCut}, {1000000, " ", "HiZ>"}}},
    {"menu_form",
     {},
     {{115200, "b\n", "b\r\n" + kMenu},
      {115200, "10\n", "10\r\n" + kBrgPrompt},
      {115200, "1\n", "1\r\n" + kCut},
      {2000000, " ", "HiZ>"}}},
    {"raw_value_asked_for_when_missing",
     {},
     {{115200, "b 10\n", "b 10\r\n" + kBrgPrompt}, {115200, "3\n", "3\r\n" + kCut}}},
    // An empty line takes the menu's default, 115200: the space then works
    // at the rate the host already has.
    {"menu_default_is_115200",
     {},
     {{115200, "b\n", "b\r\n" + kMenu}, {115200, "\n", "\r\n" + kCut}, {115200, " ", "HiZ>"}}},
    // The space sent with the command, or at the old rate, is not heard.
    {"space_at_the_old_rate_is_lost",
     {},
     {{115200, "b 10 3\n", "b 10 3\r\n" + kCut}, {115200, " ", ""}, {1000000, " ", "HiZ>"}}},
    // The reboot is slowed so that its banner comes after the host's port
    // is back at 115200.
    {"zeros_then_bitbang_at_the_new_rate",
     {"--reset-ms", "400"},
     {{115200, "b 10 1\n", "b 10 1\r\n" + kCut},
      {2000000, " ", "HiZ>"},
      {2000000, kZeros, "BBIO1"},
      {2000000, "\x0f", "\x01"}}},
    {"exit_resets_to_115200",
     {"--brg", "3", "--bitbang", "--reset-ms", "400"},
     {{1000000, "\x0f", "\x01"},
      {115200, "",
       "\r\nBus Pirate v3.b\r\nFirmware v6.1 r1676  Bootloader v4.4\r\n"
       "DEVID:0x0447 REVID:0x3046 (24FJ64GA002 B8)\r\nhttp://dangerousprototypes.com\r\nHiZ>"}}},
    {"empty_line_prints_the_prompt", {}, {{115200, "\n", "\r\nHiZ>"}}},
    // A v4's UART routines are empty: the whole text, its pace unchanged.
    {"v4_takes_the_command_and_keeps_its_link",
     {"--model", "v4"},
     {{115200, "b 10 3\n", "b 10 3\r\n" + kWhole},
      {115200, " ", "HiZ>"},
      {115200, kZeros, "BBIO1"}}},
};
INSTANTIATE_TEST_SUITE_P(Forms, LinkSpeed, ::testing::ValuesIn(kDialogues),
                         [](const auto& info) { return std::string(info.param.name); });

// Every byte value a host sends at 115200 reaches a device at a fast rate
// as a harmless 0x00 or 0x80 (1 Mbaud) or 0x00 (2 Mbaud); at 444 kbaud the
// same bytes arrive as bitbang pin and power commands.
struct Mismatch {
  const char* name;
  double sender, receiver;
  bool harmless;
};

TEST(UartLine, WhatADeviceAtAnotherRateHears) {
  const Mismatch cases[] = {{"115200_to_1M", 115200, 1000000, true},
                            {"115200_to_2M", 115200, 2000000, true},
                            {"115200_to_444k", 115200, bitbang::DeviceBaud(8), false},
                            {"115200_to_235k", 115200, bitbang::DeviceBaud(16), false}};
  for (const Mismatch& m : cases) {
    SCOPED_TRACE(m.name);
    bool pinCommand = false;
    for (int b = 0; b < 256; ++b) {
      const std::string heard =
          emulator::received_as(std::string(1, static_cast<char>(b)), m.sender, m.receiver);
      for (char c : heard) {
        const auto v = static_cast<std::uint8_t>(c);
        pinCommand |= v >= 0x40;
        if (m.harmless) {
          EXPECT_TRUE(v == 0x00 || (v == 0x80 && m.receiver < 1500000)) << b << " -> " << int{v};
        }
      }
    }
    EXPECT_EQ(pinCommand, !m.harmless);
  }
}

TEST(UartLine, MatchedRatesPassEveryByteWithinThreePercent) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  for (double receiver : {115200.0, bitbang::DeviceBaud(bitbang::kBootBrg) * 1.0, 1000000 * 1.03})
    EXPECT_EQ(emulator::received_as(all, receiver == 1030000 ? 1000000 : 115200, receiver), all)
        << receiver;
}

// The model's pace at each baud register against the firmware measured on
// a model of its chip (median of 3 runs of 6 s): within 1 %.
TEST(V3Pace, MatchesTheMeasuredFirmware) {
  const struct {
    int brg;
    double measured;
  } table[] = {{34, 5708}, {16, 11739}, {8, 22099}, {3, 49082}, {1, 89349}};
  for (const auto& row : table)
    EXPECT_NEAR(emulator::v3_stream_rate(bitbang::DeviceBaud(static_cast<std::uint16_t>(row.brg))),
                row.measured, 0.01 * row.measured)
        << "BRG " << row.brg;
}

// On the pty: 2 s of the stream at each fast link, paced by the UART.
TEST(V3Pace, StreamsAtTheLinksRate) {
  for (const bitbang::LinkRate& link : {bitbang::kLinkRates[1], bitbang::kLinkRates[2]}) {
    SCOPED_TRACE(link.baud);
    emutest::Emulator emu({"--brg", std::to_string(link.brg), "--bitbang", "--wave", "ramp"});
    emutest::Port port(emu.slave());
    port.set_speed(link.baud);
    port.send("\x15");
    port.read_n(2 * link.samplesPerSecond / 2, 3.0);  // half a second to settle
    const auto start = std::chrono::steady_clock::now();
    const std::string bytes = port.read_n(4 * link.samplesPerSecond, 5.0);
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double rate = bytes.size() / 2 / s;
    EXPECT_NEAR(rate, link.samplesPerSecond, 0.03 * link.samplesPerSecond);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
      ASSERT_LE(static_cast<std::uint8_t>(bytes[i]), 3) << "at " << i;
  }
}

// A host at 115200 reads a device streaming at 2 Mbaud as noise.
TEST(V3Pace, AHostAtTheWrongRateReadsNoise) {
  emutest::Emulator emu({"--brg", "1", "--streaming", "--wave", "ramp"});
  emutest::Port port(emu.slave());
  const std::string bytes = port.read_n(4000, 1.0);
  ASSERT_GE(bytes.size(), 100u);
  std::size_t high = 0;
  for (std::size_t i = 0; i < bytes.size(); i += 2) high += static_cast<std::uint8_t>(bytes[i]) > 3;
  EXPECT_GT(high, bytes.size() / 8) << "looked like samples";
}

}  // namespace
