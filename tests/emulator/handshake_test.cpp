// What the emulator answers to the bytes a host sends before streaming.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "emulator_process.h"

namespace {

using emutest::Args;

// What firmware v6.1 prints when it is up again after its reboot.
const std::string kBanner =
    "\r\nBus Pirate v3.b\r\nFirmware v6.1 r1676  Bootloader v4.4\r\n"
    "DEVID:0x0447 REVID:0x3046 (24FJ64GA002 B8)\r\nhttp://dangerousprototypes.com\r\nHiZ>";
const std::string kReset = std::string("\x01") + kBanner;
const std::string kV4Reset = std::string("\x01") + "Bus Pirate v4 emulator\r\nHiZ>";
const std::string kLegacyBanner = "Bus Pirate v2.5\r\nCommunity Firmware v7.1\r\nHiZ>";
const Args kV4 = {"--model", "v4"};
const Args kBp5 = {"--model", "bp5-legacy"};

std::string zeros(std::size_t n) { return std::string(n, '\0'); }
std::string ff(std::size_t n) { return std::string(n, '\xff'); }
std::string times(const std::string& s, int n) {
  std::string r;
  while (n-- > 0) r += s;
  return r;
}

struct Handshake {
  const char* name;
  Args args;
  std::string sent;
  std::string answer;  // everything the host gets back, exactly
  // Sent once that answer is in (a v3 is up again after its reboot), and
  // what it brings back.
  std::string then = {};
  std::string then_answer = {};
};

void PrintTo(const Handshake& h, std::ostream* os) { *os << h.name; }

class EmulatorHandshake : public ::testing::TestWithParam<Handshake> {};

TEST_P(EmulatorHandshake, AnswersExactly) {
  const Handshake& h = GetParam();
  emutest::Emulator emu(h.args);
  emutest::Port port(emu.slave());
  port.send(h.sent);
  EXPECT_EQ(port.read_reply(h.answer.size()), h.answer);
  if (h.then.empty()) return;
  port.send(h.then);
  EXPECT_EQ(port.read_reply(h.then_answer.size()), h.then_answer);
}

const Handshake kTerminalMode[] = {
    {"twenty_zeros_enter", {}, zeros(20), "BBIO1"},
    {"nineteen_zeros_do_not", {}, zeros(19), ""},
    // Only the zeros count: other bytes between them change nothing (the
    // line editor echoes them and answers the line).
    {"other_bytes_do_not_reset_the_count", {}, zeros(10) + "a\r" + zeros(10),
     "a\r\nSyntax error at char 1\r\nHiZ>BBIO1"},
    {"nineteen_zeros_among_others_do_not", {}, zeros(10) + "ab" + zeros(9), "ab"},
    {"zeros_past_entry_each_answered", {}, zeros(22), times("BBIO1", 3)},
    {"commands_ignored", {}, "\x15\x0f\x01", ""},
    {"enter_after_selectable", {"--enter-after", "3"}, zeros(3), "BBIO1"},
    {"enter_after_not_early", {"--enter-after", "3"}, zeros(2), ""},
};
INSTANTIATE_TEST_SUITE_P(Terminal, EmulatorHandshake, ::testing::ValuesIn(kTerminalMode),
                         [](const auto& i) { return std::string(i.param.name); });

const Handshake kBitbangMode[] = {
    {"each_zero_answered", {"--bitbang"}, zeros(3), times("BBIO1", 3)},
    {"fifth_byte_selectable", {"--bitbang", "--fifth-byte", "2"}, zeros(2), "BBIO2BBIO2"},
    {"unknown_commands_ignored", {"--bitbang"}, "\x01\x02\xff", ""},
    {"reset_acks_then_banner", {"--bitbang"}, "\x0f", kReset},
    // The reboot loses what comes with the 0x0F, however many zeros.
    {"zeros_during_the_reboot_are_lost", {"--bitbang"}, "\x0f" + zeros(25), kReset},
    {"after_the_banner_the_count_starts_at_0",
     {"--bitbang"},
     "\x0f" + zeros(5),
     kReset,
     zeros(19),
     ""},
    {"after_the_banner_20_zeros_enter",
     {"--bitbang"},
     "\x0f" + zeros(5),
     kReset,
     zeros(21),
     times("BBIO1", 2)},
    // The plug-in's exit pair: the second 0x0F falls into the reboot.
    {"exit_command_from_terminal_entry",
     {},
     zeros(20) + "\x0f\x0f",
     "BBIO1" + kReset,
     zeros(20),
     "BBIO1"},
};
INSTANTIATE_TEST_SUITE_P(Bitbang, EmulatorHandshake, ::testing::ValuesIn(kBitbangMode),
                         [](const auto& i) { return std::string(i.param.name); });

const Handshake kFaults[] = {
    {"silent_in_terminal_mode", {"--silent"}, zeros(25) + "\x15\x0f", ""},
    {"silent_in_bitbang_mode", {"--silent", "--bitbang"}, zeros(2) + "\x15\x0f", ""},
    {"reply_replaces_answer", {"--bitbang", "--reply", "BBIX1"}, zeros(2), "BBIX1BBIX1"},
    {"reply_also_on_entry", {"--reply", "BBIO"}, zeros(20), "BBIO"},
    {"reply_beats_fifth_byte", {"--bitbang", "--fifth-byte", "2", "--reply", "XY"}, zeros(1), "XY"},
    {"reply_escapes",
     {"--bitbang", "--reply", "B\\x00\\r\\\\"},
     zeros(1),
     std::string("B\0\r\\", 4)},
    {"reply_from_skips_first", {"--bitbang", "--reply-from", "3"}, zeros(4), times("BBIO1", 2)},
    {"reply_from_counts_entry_answer", {"--reply-from", "2"}, zeros(21), "BBIO1"},
    {"reply_from_still_enters", {"--reply-from", "2"}, zeros(20) + "\x0f", kReset},
};
INSTANTIATE_TEST_SUITE_P(Faults, EmulatorHandshake, ::testing::ValuesIn(kFaults),
                         [](const auto& i) { return std::string(i.param.name); });

// The v4 leaves bitbang mode without a reboot but clears its count all the
// same; the 5/5XL/6 legacy mode answers the first zero after any other
// command byte only (never a run of zeros twice) and has no stream.
const Handshake kModels[] = {
    {"v4_enters_like_a_v3", kV4, zeros(20), "BBIO1"},
    {"v4_reset_banner_without_reboot", {"--model", "v4", "--bitbang"}, "\x0f", kV4Reset},
    {"v4_count_starts_over_after_reset",
     {"--model", "v4", "--bitbang"},
     "\x0f" + zeros(19),
     kV4Reset},
    {"bp5_first_zero_only", kBp5, zeros(40), "BBIO1"},
    {"bp5_stream_command_is_bulk_spi", kBp5, zeros(1) + "\x15" + zeros(7),
     "BBIO1\x01" + ff(6) + "BBIO1"},
    // A host that completes the transfer with zeros and connects again is
    // answered each time: the transfer's data are no commands.
    {"bp5_answers_each_connect_that_completes_the_transfer", kBp5,
     times(zeros(20) + "\x15" + zeros(6), 3), times("BBIO1\x01" + ff(6), 3)},
    {"bp5_any_other_command_byte_clears_the_zeros", kBp5,
     zeros(3) + "\x03" + zeros(3) + "\x02" + zeros(1), "BBIO1BBIO1BBIO1"},
    {"bp5_bulk_spi_lengths", kBp5,
     "\x10"
     "a\x1f" +
         std::string(16, 'b') + "c",
     "\x01" + ff(1) + "\x01" + ff(16)},
    {"bp5_reset_stays_in_legacy_mode", kBp5, zeros(1) + "\x0f" + zeros(20) + "\x0f",
     "BBIO1" + kLegacyBanner + "BBIO1" + kLegacyBanner},
    {"bp5_handshake_and_exit_as_a_host_sends_them", kBp5, zeros(20) + "\x15" + "\x0f\x0f",
     "BBIO1\x01" + ff(2)},
};
INSTANTIATE_TEST_SUITE_P(Models, EmulatorHandshake, ::testing::ValuesIn(kModels),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// --reset-ms sets how long the reboot loses bytes: zeros sent well inside
// it are gone, the banner comes only at its end.
TEST(EmulatorReboot, ResetMsIsTheWindowInWhichBytesAreLost) {
  emutest::Emulator emu({"--bitbang", "--reset-ms", "600"});
  emutest::Port port(emu.slave());
  const auto start = std::chrono::steady_clock::now();
  port.send("\x0f");
  EXPECT_EQ(port.read_n(1), "\x01");
  port.send(zeros(20));
  EXPECT_EQ(port.read_n(kBanner.size()), kBanner);
  EXPECT_GE(SecondsSince(start), 0.55);
  EXPECT_EQ(port.read_until_quiet(0.2), "") << "zeros of the reboot counted";
  port.send(zeros(20));
  EXPECT_EQ(port.read_reply(5), "BBIO1");
  const std::vector<std::string> lost = emutest::log_events(emu.log(), "lost");
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(lost[0].rfind("lost 00 00 00", 0), 0u) << lost[0];
}

}  // namespace
