// Command line, the --link symlink and the event log other tests parse.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <string>

#include "emulator_log.h"
#include "emulator_process.h"
#include "voltlink_version.h"

namespace {

using emutest::Args;

// readlink() does not end the buffer with a zero byte, so the string is built from the returned
// length. A path that is missing or is not a symlink gives an empty string, which fails any
// comparison with a real target.
std::string read_link(const std::string& path) {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
  return n < 0 ? std::string() : std::string(buf, static_cast<std::size_t>(n));
}

// lstat() looks at the link itself. stat() would follow it and report a dangling link as absent,
// so a link left behind, pointing at a pty that is gone, would pass for a removed one.
bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

TEST(EmulatorCli, BadArgumentsAreRefusedBeforeAnyPty) {
  // Each row is a whole command line. Besides bad values there are an unknown option, an option
  // without its value, a stray word, and options that are refused only in combination, such as
  // --burst-bytes with --unpaced.
  const Args cases[] = {
      {"--rate", "0"},
      {"--rate", "fast"},
      {"--wave", "saw"},
      {"--enter-after", "0"},
      {"--fifth-byte", "12"},
      {"--ramp-mod", "1025"},
      {"--reply", "\\xZZ"},
      {"--reply", ""},
      {"--reply-from", "0"},
      {"--max-time", "-1"},
      {"--bogus"},
      {"--log"},
      {"stray"},
      {"--model", "v5"},
      {"--model", "v4", "--usb-packets"},
      {"--burst-bytes", "0"},
      {"--burst-bytes", "62", "--unpaced"},
      {"--model", "bp5-legacy", "--burst-bytes", "62"},
      {"--drop-byte-at", "-1"},
      {"--drop-byte-at", "5:ff"},
      {"--insert-byte-at", "5:zz"},
      {"--insert-byte-at", "5:1"},
      {"--insert-byte-at", "x"},
      {"--reset-ms", "-1"},
      {"--model", "v4", "--reset-ms", "10"},
      {"--model", "bp5-legacy", "--reset-ms", "30"},
      {"--reply-delay-ms", "soon"},
      {"--uart-bridge", ""},
      {"--uart-bridge", "U", "--bitbang"},
      {"--wave", "square", "--duty", "0"},
      {"--wave", "square", "--duty", "100"},
      {"--duty", "20"},  // the default sine has no duty cycle
  };
  for (const Args& a : cases) {
    // The size check is for one-word rows such as {"--bogus"}. Only the first two words are shown,
    // so {"--model", "v4", "--usb-packets"} is traced as "--model v4".
    SCOPED_TRACE(a[0] + (a.size() > 1 ? " " + a[1] : ""));
    const emutest::RunResult r = emutest::run_to_exit(a);
    // WEXITSTATUS means something only after a normal exit, so WIFEXITED is tested first and a
    // death by signal fails here too. Status 2 is for a bad command line; the link tests below
    // expect 1 when the arguments are good but the link cannot be made.
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 2) << r.status;
    EXPECT_EQ(r.out, "");
  }
}

TEST(EmulatorCli, ABadArgumentIsToldWhatTheOptionTakes) {
  const struct {
    Args args;
    // Matched as a substring of the error output, so rewording an option's help or its value range
    // in the emulator has to be followed here.
    const char* takes;
  } cases[] = {
      {{"--hardware", "7"}, "it takes H: 5|5xl|6"},
      {{"--model", "bp5", "--pin", "8"}, "it takes N: the IO pin (0..7)"},
      {{"--ramp-mod", "1025"}, "it takes N: ramp modulus, 1..1024"},
      {{"--wave", "square", "--duty", "half"},
       "it takes PCT: square: the share of each period high"},
      {{"--wave", "triangle", "--duty", "20"}, "--duty shapes the square wave: give --wave square"},
  };
  for (const auto& c : cases) {
    // Both --wave rows get the same trace; the error text printed on failure tells them apart.
    SCOPED_TRACE(c.args[0]);
    const emutest::RunResult r = emutest::run_to_exit(c.args);
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 2) << r.status;
    EXPECT_NE(r.err.find(c.takes), std::string::npos) << r.err;
  }
}

TEST(EmulatorCli, HelpNamesEveryOptionAndTheLogFormat) {
  const emutest::RunResult r = emutest::run_to_exit({"--help"});
  EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0);
  // The spaces inside some entries matter. "--reply " cannot be satisfied by "--reply-from", nor
  // "--silent " by "--silent-after", and "  bp5 " does not match the "  bp5-legacy " entry.
  for (const char* opt : {"--enter-after",
                          "--bitbang",
                          "--fifth-byte",
                          "--reply ",
                          "--reply-from",
                          "--silent ",
                          "--rate",
                          "--unpaced",
                          "--wave",
                          "--amplitude",
                          "--offset",
                          "--freq",
                          "--duty",
                          "--noise",
                          "--ramp-mod",
                          "--hangup-after",
                          "--silent-after",
                          "--max-time",
                          "--link",
                          "--log",
                          "--help",
                          "summary rx_bytes=",
                          "--model",
                          "--usb-packets",
                          "--burst-bytes",
                          "--drop-byte-at",
                          "--reset-ms",
                          "--reply-delay-ms",
                          "--uart-bridge",
                          "--insert-byte-at",
                          "--version",
                          "  v3 ",
                          "  v4 ",
                          "  bp5-legacy ",
                          "firmware sources",
                          "measured",
                          "  bp5 ",
                          "--pin",
                          "--service-ms",
                          "--usb-frame-ms",
                          "--hardware",
                          "--error-at",
                          "--cut-at",
                          "--stale-reply",
                          "COBS decode failed",
                          "crash"}) {
    EXPECT_NE(r.out.find(opt), std::string::npos) << opt;
  }
}

TEST(EmulatorCli, VersionIsTheProjects) {
  const emutest::RunResult r = emutest::run_to_exit({"--version"});
  EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0);
  EXPECT_EQ(r.out, std::string("voltlink-emulator ") + VOLTLINK_VERSION + "\n");
}

// Other suites read the log to check what the host sent last, so every
// received byte must be there once and in order.
TEST(EmulatorCli, LogRecordsEveryReceivedByteInOrder) {
  emutest::Emulator emu({});
  emutest::Port port(emu.slave());
  struct Chunk {
    std::string bytes;
    // How many bytes to read before the next chunk goes out; 0 means the number cannot be known
    // beforehand, and the port is read until it falls quiet.
    std::size_t answer;
  };
  // Twenty zeros enter bitbang mode and bring the 5 bytes of BBIO1, and one more zero brings them
  // again. The 20 bytes after 0x15 are stream data. The last 138 are the 0x01 that answers 0x0f
  // plus the 137 bytes of the banner. The zeros are built by count because a plain literal would
  // end at the first one.
  const Chunk chunks[] = {{std::string(20, '\0'), 5},
                          {std::string(1, '\0'), 5},
                          {"\x15", 20},
                          {"a", 0},
                          {std::string("\x0f\x0f", 2), 138}};
  std::string sent;
  for (const Chunk& c : chunks) {
    port.send(c.bytes);
    sent += c.bytes;
    port.read_n(c.answer);
    // Samples still on their way when "a" stops the stream would otherwise be counted among the
    // 138 bytes of the next answer.
    if (c.answer == 0) port.read_until_quiet(0.05);  // the stream's tail
  }
  // Stopped before the log is read, so that the summary and exit lines checked below are in it.
  EXPECT_EQ(emu.stop(), 0);
  const std::string log = emu.log();
  // All 25 bytes sent must be there, including the second 0x0f, which the reboot lines below count
  // as lost: received and acted on are separate things in the log.
  EXPECT_EQ(testing_support::ReceivedBytes(log), sent);
  EXPECT_EQ(emutest::summary_field(log, "rx_bytes"), static_cast<long long>(sent.size()));
  // How many samples go out depends on when the stop byte arrives, so no exact number is asked
  // for.
  EXPECT_GT(emutest::summary_field(log, "samples_sent"), -1);
  EXPECT_EQ(emutest::summary_field(log, "overruns"), 0);
  // The state names give the causing byte in hex: 61 is the "a" that stopped the stream. The 21st
  // zero adds a tx line but no state line, since the mode does not change.
  const std::vector<std::string> expected_states = {
      "state terminal (start)", "state bitbang (after 20 zeros)", "state streaming (started by 15)",
      "state bitbang (stream stopped by 61)", "state terminal (reset by 0f)"};
  EXPECT_EQ(emutest::log_events(log, "state"), expected_states);
  // Stream samples get no tx lines, so the 0x15 chunk leaves no trace here. The log escapes
  // unprintable bytes, hence the doubled backslashes.
  const std::vector<std::string> expected_tx = {
      "tx BBIO1", "tx BBIO1", "tx \\x01",
      "tx \\r\\nBus Pirate v3.b\\r\\nFirmware v6.1 r1676  Bootloader v4.4\\r\\n"
      "DEVID:0x0447 REVID:0x3046 (24FJ64GA002 B8)\\r\\nhttp://dangerousprototypes.com\\r\\nHiZ>"};
  EXPECT_EQ(emutest::log_events(log, "tx"), expected_tx);
  // "a" stopped the stream, so the second 0x0f falls into the reboot.
  const std::vector<std::string> reboot = {"reboot for 30 ms", "reboot up, 1 bytes lost"};
  EXPECT_EQ(emutest::log_events(log, "reboot"), reboot);
  EXPECT_EQ(emutest::log_events(log, "exit").at(0), "exit signal");
}

TEST(EmulatorCli, LinkPointsAtTheSlaveUntilExit) {
  emutest::Emulator scratch({"--max-time", "5"});  // lends a private dir
  const std::string link = scratch.dir() + "/com3";
  // Plants a link to nothing, which the emulator may replace. A link to an existing file is
  // treated differently, as a later test shows.
  ASSERT_EQ(::symlink("/nonexistent", link.c_str()), 0);
  {
    emutest::Emulator emu({"--link", link});
    EXPECT_EQ(read_link(link), emu.slave()) << "stale link not replaced";
    // Opening through the link shows that it leads to a usable port, not just that its text is
    // right. The port is still open when the emulator stops.
    emutest::Port port(link);
    emu.stop();
  }
  EXPECT_FALSE(exists(link));
}

TEST(EmulatorCli, LinkNeverReplacesARealFile) {
  emutest::Emulator scratch({"--max-time", "5"});
  const std::string path = scratch.dir() + "/com3";
  // The temporary stream is closed at the end of this statement, so the content is on disk before
  // the emulator starts.
  std::ofstream(path) << "keep";
  const emutest::RunResult r = emutest::run_to_exit({"--link", path});
  EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 1);
  EXPECT_EQ(r.out, "");
  // Reading the word back catches a file that was kept but truncated or rewritten, which a check
  // for existence would miss.
  std::ifstream in(path);
  std::string content;
  in >> content;
  EXPECT_EQ(content, "keep");
}

// A link that cannot be made names the path, why, and what to do instead.
TEST(EmulatorCli, LinkThatCannotBeMadeSaysWhyAndWhatToDo) {
  emutest::Emulator scratch({"--max-time", "5"});
  const std::string file = scratch.dir() + "/com3";
  // This file serves twice: as the path that is not a symlink, and as the live target that makes
  // com4 someone's own link.
  std::ofstream(file) << "keep";
  // Someone's own link, to a file that is there: neither replaced nor removed.
  const std::string own = scratch.dir() + "/com4";
  ASSERT_EQ(::symlink(file.c_str(), own.c_str()), 0);
  const struct {
    std::string path, why;
  } cases[] = {
      {file, "is not a symlink"},
      {own, "is a link to " + file + ", not to a pty, so it is left alone"},
      {scratch.dir() + "/no-such-folder/com3", "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const emutest::RunResult r = emutest::run_to_exit({"--link", c.path});
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 1);
    EXPECT_NE(r.err.find(c.path), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
    // Only the opening of the advice is matched, so its remaining words may differ from case to
    // case.
    EXPECT_NE(r.err.find(": name a"), std::string::npos) << r.err;
  }
  // Had the link been removed, read_link would return an empty string; had it been replaced, a
  // pty's path. Either fails here.
  EXPECT_EQ(read_link(own), file);
}

}  // namespace
