// The plug-in end to end on the native build: the emulator on a pty is the
// device, reached as COM7 through $VOLTLINK_SERIAL_DIR and the POSIX port.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "emulator_process.h"
#include "host_interface/settings.h"
#include "link_fixture.h"
#include "native_port_fixture.h"

namespace device_test {
namespace {

// The fixture is instantiated with this number and Device() links the emulator as com7 by default,
// so kPortName has to spell the same number or the expected log lines stop matching.
constexpr int kCom = 7;
const std::string kPortName = "\\\\.\\COM7";
// Built with a count because a literal of zero bytes would end at its first one.
const std::string kZeros20(20, '\0');
// The longest a refusal may take: twenty attempts' reads of 90 ms at most,
// the text dropped along the way (8192 bytes, 0.7 s at the line rate), and
// room for a loaded machine.
constexpr double kRefusedWithinMs = 20 * 90 + 700 + 2500;

// The entries of the "Serial ports on this machine: " line: the COM names,
// and the other devices (by path, after them), which depend on the machine.
std::vector<std::string> Listed(const std::string& line, bool coms) {
  // Splits the list at its commas and returns one of its two groups. With coms true, "COM3, COM12,
  // /dev/x" gives COM3 and COM12; with coms false it gives /dev/x. The checks on form and order
  // run in both cases.
  const std::string prefix = "Serial ports on this machine: ";
  EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
  std::vector<std::string> out;
  // The check above lets the function go on after a mismatch, and substr throws when its start
  // lies past the end. The min turns a line that is too short into an empty list instead.
  std::stringstream rest(line.substr(std::min(line.size(), prefix.size())));
  bool pastComs = false;
  for (std::string entry; std::getline(rest, entry, ',');) {
    if (entry[0] == ' ') entry.erase(0, 1);
    // Belongs to neither group, so a machine without ports gives an empty vector for both.
    if (entry == "none found") continue;
    bool isCom = entry.rfind("COM", 0) == 0;
    EXPECT_TRUE(isCom || entry.rfind("/dev/", 0) == 0) << entry;
    EXPECT_FALSE(isCom && pastComs) << "COM names come first: " << line;
    // Stays true from the first entry that is not a COM name, so a COM name after it fails the
    // check above.
    pastComs = pastComs || !isCom;
    if (isCom == coms) out.push_back(entry);
  }
  return out;
}
std::vector<std::string> ListedComs(const std::string& line) { return Listed(line, true); }
std::vector<std::string> ListedOthers(const std::string& line) { return Listed(line, false); }

class Link : public NativePortTest<kCom> {
 protected:
  // The counter gives every emulator a log of its own, so the bytes received by a device plugged
  // in later are not mixed with those of the one before it.
  std::unique_ptr<emutest::Emulator> Device(const std::vector<std::string>& args, int com = kCom) {
    return StartLinked(args, dir.path() + "/com" + std::to_string(com),
                       dir.path() + "/device" + std::to_string(++devices) + ".log");
  }

  // The handshake logs one such line per attempt, so the length of the result is also the number
  // of zeros sent.
  static std::vector<std::string> ReceivedLines() {
    std::vector<std::string> lines;
    for (const std::string& l : Logs())
      if (l.rfind("Received ", 0) == 0) lines.push_back(l);
    return lines;
  }

  int devices = 0;
};

TEST_F(Link, GoodDeviceInTerminalModeIsBroughtIntoBitbangAndStreams) {
  auto device = Device({"--wave", "ramp"});
  ASSERT_EQ(::Connect(), 0);

  std::vector<std::string> expected = {"Opened port " + kPortName + ".",
                                       "Trying to enter bitbang mode..."};
  // The device starts in terminal mode here, without --bitbang, and stays silent for nineteen
  // zeros; the twentieth brings the reply.
  expected.insert(expected.end(), 19, "Received 0 bytes, []");
  expected.insert(expected.end(), {"Received 5 bytes, [BBIO1]", "Entered bitbang mode!"});
  std::vector<std::string> logs = Logs();
  ASSERT_GE(logs.size(), expected.size());
  // Compares the beginning alone, because the receive thread adds its own lines to the log at a
  // moment that varies.
  EXPECT_EQ(std::vector<std::string>(logs.begin(), logs.begin() + expected.size()), expected);
  ASSERT_EQ(ConnectEvents().size(), 1u);
  EXPECT_EQ(ConnectEvents()[0].status, 2);
  EXPECT_EQ(ConnectEvents()[0].text, "Bus Pirate");
  EXPECT_TRUE(WaitForLog("RX thread created", 1000));
  EXPECT_TRUE(device->wait_for_log("state streaming", 1000));
  EXPECT_EQ(device->received(), kZeros20 + "\x15");

  // Lets the stream run for a while, so that the Disconnect timed below has to stop a thread that
  // is busy receiving.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  double ms = TimeMs([] { EXPECT_EQ(::Disconnect(), 0); });
  EXPECT_LT(ms, 200) << "while streaming";
  EXPECT_EQ(LogsFrom("Writing exit bitbang mode cmd"), kExitLines);
  EXPECT_TRUE(device->wait_for_log("state terminal (reset by 0f)", 1000));
  EXPECT_EQ(device->received(), kZeros20 + "\x15\x0F\x0F") << "the exit command comes last";
  EXPECT_EQ(Scope().port, nullptr);
  EXPECT_EQ(Scope().rxThread, nullptr);
}

// The tty's exclusive flag, as seen through a descriptor of our own (root
// may open an exclusive tty; anyone else gets EBUSY).
int ExclusiveFlag(const std::string& path) {
  // O_NOCTTY keeps the tty from becoming the controlling terminal of the test process.
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  // EBUSY already proves the flag is set. Other failures give -1, which matches neither value the
  // test expects.
  if (fd < 0) return errno == EBUSY ? 1 : -1;
  int exclusive = -1;
  if (ioctl(fd, TIOCGEXCL, &exclusive) != 0) exclusive = -1;
  close(fd);
  return exclusive;
}

TEST_F(Link, PortIsExclusiveWhileOpenAndReleasedOnClose) {
  auto device = Device({"--bitbang"});
  const std::string port = dir.path() + "/com7";
  // The starting point must be 0, or the 1 after Connect would prove nothing about Connect.
  ASSERT_EQ(ExclusiveFlag(port), 0);
  ASSERT_EQ(::Connect(), 0);
  EXPECT_EQ(ExclusiveFlag(port), 1);
  ::Disconnect();
  EXPECT_EQ(ExclusiveFlag(port), 0) << "the emulator holds the pty open, so the flag would stay";
}

// One handshake reply that must be taken. The received lines are listed per attempt, so their
// number also says how many zeros the device must have seen.
struct Accepted {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> received;
};

// GoogleTest finds this by argument-dependent lookup and shows the case name in its messages; it
// has to stay in the namespace of the type.
void PrintTo(const Accepted& accepted, std::ostream* os) { *os << accepted.name; }

class HandshakeAccepts : public Link, public testing::WithParamInterface<Accepted> {};

TEST_P(HandshakeAccepts, TheReplyAndStartsTheStream) {
  auto device = Device(GetParam().args);
  ASSERT_EQ(::Connect(), 0);
  EXPECT_EQ(ReceivedLines(), GetParam().received);
  ASSERT_EQ(ConnectEvents().size(), 1u);
  EXPECT_EQ(ConnectEvents()[0].status, 2);
  EXPECT_TRUE(device->wait_for_log("state streaming", 1000));
  // Three expected lines mean three zeros and then 0x15: the handshake must stop at the first good
  // reply and send no further zeros.
  EXPECT_EQ(device->received(), std::string(GetParam().received.size(), '\0') + "\x15");
}

// BBIO2 passes because the first four bytes decide. For SlowDevice the first read ends empty at 90
// ms and the reply to its zero comes at about 150 ms, inside the second read, hence one empty line
// and one full one.
INSTANTIATE_TEST_SUITE_P(
    Replies, HandshakeAccepts,
    testing::Values(Accepted{"FifthByteNotExamined",
                             {"--bitbang", "--fifth-byte", "2"},
                             {"Received 5 bytes, [BBIO2]"}},
                    Accepted{"ReplyOnTheThirdZero",
                             {"--bitbang", "--reply-from", "3"},
                             {"Received 0 bytes, []", "Received 0 bytes, []",
                              "Received 5 bytes, [BBIO1]"}},
                    // Answers after the read's 90 ms, while the next zero still waits
                    // in the port: emptying the receive queue must not lose that zero.
                    Accepted{"SlowDevice",
                             {"--bitbang", "--reply-delay-ms", "150"},
                             {"Received 0 bytes, []", "Received 5 bytes, [BBIO1]"}}),
    [](const testing::TestParamInfo<Accepted>& info) { return info.param.name; });

struct Refused {
  const char* name;
  std::vector<std::string> args;
  std::string received;  // the "Received" line of every attempt
};

void PrintTo(const Refused& refused, std::ostream* os) { *os << refused.name; }

class HandshakeRefuses : public Link, public testing::WithParamInterface<Refused> {};

TEST_P(HandshakeRefuses, AfterTwentyAttemptsAndLeavesThePortOpen) {
  auto device = Device(GetParam().args);
  double ms = TimeMs([] { EXPECT_EQ(::Connect(), 1); });

  EXPECT_EQ(ReceivedLines(), std::vector<std::string>(20, GetParam().received));
  ASSERT_EQ(ConnectEvents().size(), 1u);
  EXPECT_EQ(ConnectEvents()[0].status, 0);
  EXPECT_EQ(ConnectEvents()[0].text, "Failed to enter bitbang mode (not a Bus Pirate?).");
  EXPECT_EQ(Logs().back(), "Not a Bus Pirate at port " + kPortName +
                               "? Change configuration (.cfg file) and restart.");
  // A refused handshake keeps the port open but starts no thread. The Disconnect at the end of
  // this test is what closes it.
  EXPECT_NE(Scope().port, nullptr);
  EXPECT_EQ(Scope().rxThread, nullptr);
  EXPECT_EQ(Scope().connected, 0);
  EXPECT_EQ(device->received(), kZeros20) << "no stream start";
  // A read ends early once it has its five bytes, so the lower bound holds just for shorter
  // replies. BBIO with four bytes waits out the timeout as silence does: 20 x 90 - 50 = 1750 ms at
  // least.
  if (GetParam().received.find("5 bytes") == std::string::npos) {
    EXPECT_GT(ms, 20 * 90 - 50) << "each short reply waits out the 90 ms total timeout";
  }
  EXPECT_LT(ms, kRefusedWithinMs) << "Connect holds the host's thread";

  EXPECT_EQ(::Disconnect(), 0);
  EXPECT_EQ(Scope().port, nullptr);
}

// BBIX1 differs in the fourth byte, which counts, unlike the fifth. BBIO has the right letters but
// is one byte short, and must be refused too.
INSTANTIATE_TEST_SUITE_P(
    Replies, HandshakeRefuses,
    testing::Values(
        Refused{"Silent", {"--silent"}, "Received 0 bytes, []"},
        Refused{"WrongReply", {"--bitbang", "--reply", "BBIX1"}, "Received 5 bytes, [BBIX1]"},
        Refused{"FourBytes", {"--bitbang", "--reply", "BBIO"}, "Received 4 bytes, [BBIO]"},
        // A UART bridge with a device on the bus that never stops sending:
        // the text dropped between attempts is bounded. (--max-time: an
        // unbounded drain ends with the device, the attempts then read
        // nothing.)
        Refused{"NeverStopsTalking",
                {"--uart-bridge", "U", "--max-time", "20"},
                "Received 5 bytes, [UUUUU]"}),
    [](const testing::TestParamInfo<Refused>& info) { return info.param.name; });

class NoSuchPort : public Link, public testing::WithParamInterface<int> {};

TEST_P(NoSuchPort, FailsAtOnceWithThePortMessageAndNoTraffic) {
  // A working device sits on COM7 throughout, so its empty receive log at the end shows that
  // Connect did not fall back to another port.
  auto device = Device({"--bitbang"}, kCom);
  voltlink::comPortNumber = GetParam();
  EXPECT_EQ(::Connect(), 1);
  ASSERT_EQ(ConnectEvents().size(), 1u);
  EXPECT_EQ(ConnectEvents()[0].status, 0);
  EXPECT_EQ(ConnectEvents()[0].text,
            "Could not connect to port. Check if port number in .cfg file is correct and restart.");
  std::vector<std::string> logs = Logs();
  // Stops the test here if a line is lacking, since both are indexed below.
  ASSERT_EQ(logs.size(), 2u) << testing::PrintToString(logs);
  EXPECT_EQ(logs[0], "Failed opening \\\\.\\COM" + std::to_string(GetParam()) +
                         ". Change configuration (.cfg file) and restart.");
  EXPECT_EQ(ListedComs(logs[1]), std::vector<std::string>{"COM7"}) << logs[1];
  EXPECT_EQ(Scope().port, nullptr);
  EXPECT_EQ(device->received(), "");
}

// 8 is a usable number with nothing linked to it; 0 and -1 must fail in the same way.
INSTANTIATE_TEST_SUITE_P(Numbers, NoSuchPort, testing::Values(0, 8, -1));

TEST_F(Link, PortListGivesTheComNumbersInOrderOrSaysNoneFound) {
  voltlink::comPortNumber = 5;
  EXPECT_EQ(::Connect(), 1);
  std::string line = Logs().back();
  // Devices listed by path depend on the machine, so the exact text can be expected only where
  // there are none.
  if (ListedOthers(line).empty()) {
    EXPECT_EQ(line, "Serial ports on this machine: none found");
  }
  EXPECT_EQ(ListedComs(line), std::vector<std::string>{}) << line;

  // Plain files are enough, as the list goes by name. comx and tty1 must be left out, and the
  // order must be numeric: sorted as text, COM100 and COM12 would come before COM3. There is still
  // no com5, so Connect fails again and logs the list.
  for (const char* name : {"com12", "com3", "com100", "comx", "tty1", "com7"})
    std::ofstream(dir.path() + "/" + name).put('\n');
  HookRecorder::Clear();
  EXPECT_EQ(::Connect(), 1);
  line = Logs().back();
  EXPECT_EQ(ListedComs(line), (std::vector<std::string>{"COM3", "COM7", "COM12", "COM100"}))
      << line;
}

class Unplugged : public Link, public testing::WithParamInterface<bool> {};

// Plugged back in, the device streams again after Connect, whether or not
// the host disconnected in between; the next Disconnect stops it.
TEST_P(Unplugged, EndsTheThreadAndTheNextConnectStreams) {
  const bool disconnectFirst = GetParam();
  auto device = Device({"--bitbang", "--hangup-after", "0.5"});
  ASSERT_EQ(::Connect(), 0);
  // This is the last line the failing thread logs, so once it is there the whole group can be
  // compared.
  ASSERT_TRUE(WaitForLog("    done", 3000));
  EXPECT_EQ(LogsFrom("ReadFile error, RX thread exit"), kReadErrorLines);
  // Counts whole lines: the error line ends in the same words but must not be taken for a normal
  // exit.
  EXPECT_EQ(CountLogs("RX thread exit"), 0);
  EXPECT_EQ(Scope().connected, 0);

  if (disconnectFirst) {
    double ms = TimeMs([] { EXPECT_EQ(::Disconnect(), 0); });
    EXPECT_LT(ms, 200);
    EXPECT_EQ(Scope().port, nullptr);
  }

  device->stop();
  auto replugged = Device({"--bitbang", "--wave", "ramp"});
  ::SetTriggerMode(3);  // free-run: every sample reaches the host
  ::Run(1);
  ASSERT_EQ(::Connect(), 0);
  // Waits for the second such line, because the log was not cleared and still holds the one from
  // the first Connect.
  EXPECT_TRUE(WaitForLog("RX thread created", 1000, 2));
  EXPECT_TRUE(replugged->wait_for_log("state streaming", 1000));
  // Adds up the samples over all recorded events; events without samples add nothing.
  auto samples = [] {
    size_t n = 0;
    for (const HostEvent& e : HookRecorder::Events()) n += e.samples.size();
    return n;
  };
  EXPECT_TRUE(WaitUntil([&] { return samples() >= 2048; }, 3000)) << "no samples after Connect";
  ASSERT_EQ(::Disconnect(), 0);
  // The first thread ended with the read error, so the one normal exit belongs to the second
  // thread.
  EXPECT_EQ(CountLogs("RX thread exit"), 1);
  // The emulator is a separate process and logs in its own time, so the exit command must show up
  // before the tail of its log is read.
  EXPECT_TRUE(replugged->wait_for_log("rx 0f", 1000));
  std::string received = replugged->received();
  EXPECT_EQ(received.substr(received.size() - 2), "\x0F\x0F");
}

INSTANTIATE_TEST_SUITE_P(Host, Unplugged, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "DisconnectFirst" : "ConnectOnly";
                         });

TEST_F(Link, DisconnectFromASilentDeviceIsPrompt) {
  auto device = Device({"--bitbang", "--silent-after", "0.3"});
  ASSERT_EQ(::Connect(), 0);
  ASSERT_TRUE(device->wait_for_log("fault silent-after", 2000));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // well into a silent read

  // The line is open but quiet, so the thread sits in a read. To meet the bound, Disconnect has to
  // break into that read rather than wait for data.
  double ms = TimeMs([] { EXPECT_EQ(::Disconnect(), 0); });
  EXPECT_LT(ms, 200);
  EXPECT_EQ(LogsFrom("Writing exit bitbang mode cmd"), kExitLines);
  EXPECT_TRUE(device->wait_for_log("rx 0f", 1000));
  std::string received = device->received();
  EXPECT_EQ(received.substr(received.size() - 2), "\x0F\x0F");
}

TEST_F(Link, ConnectAgainAfterDisconnectGetsPastTheTerminalBanner) {
  auto device = Device({});
  ASSERT_EQ(::Connect(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(::Disconnect(), 0);
  // The device must be back in terminal mode first, so that the second Connect goes through the
  // whole handshake again.
  ASSERT_TRUE(device->wait_for_log("state terminal (reset by 0f)", 1000));

  HookRecorder::Clear();
  ASSERT_EQ(::Connect(), 0) << testing::PrintToString(Logs());
  EXPECT_TRUE(WaitForLog("RX thread created", 1000));
  // Looks at the last reply alone, since text from the terminal banner may turn up in the attempts
  // before it.
  EXPECT_EQ(ReceivedLines().back(), "Received 5 bytes, [BBIO1]");
  EXPECT_TRUE(device->wait_for_log("state streaming (started by 15)", 1000));
}

}  // namespace
}  // namespace device_test
