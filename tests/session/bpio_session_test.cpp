// A Bus Pirate 5/5XL/6 in its binary interface against a scripted port that
// answers as its firmware does, with the bytes measured on the firmware:
// how Connect finds it, what reaches the host from each reply, and what
// becomes of the replies that carry no reading.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "../protocol/bpio_facts.h"
#include "fake_port.h"
#include "link_fixture.h"
#include "protocol/bpio_device.h"
#include "protocol/cobs.h"
#include "scope/serial_link.h"

namespace device_test {
namespace {

using voltlink::session::ProtocolChoice;

std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }
std::string Frame(const std::vector<uint8_t>& decoded) {
  return Bytes(cobs::EncodeFrame(decoded.data(), decoded.size()));
}

const std::string kZero(1, '\0');
const std::string kPollRequest = Bytes(AdcRequestFrame());
const std::string kZeroAnswer = Frame(bpio::BuildErrorReply(bpio::kErrorCobsDecode));

std::string StatusReply(bool version, uint8_t hwMajor, uint8_t hwMinor, uint32_t mvEach = 0) {
  bpio::StatusFields f;
  f.version = version;
  f.hardware_major = hwMajor;
  f.hardware_minor = hwMinor;
  f.adc = true;
  for (int i = 0; i < bpio::kPinCount; ++i) f.adc_mv[i] = mvEach ? mvEach : kAdcReplyMv[i];
  return Frame(bpio::BuildStatusReply(f));
}

// The firmware as the plug-in meets it: every lone zero answered with the
// error frame, the request at Connect with a status reply of `hardware`,
// and each ADC request with the measured reply, unless `poll` says
// otherwise for that request (counted from 1).
struct Firmware {
  uint8_t hwMajor = 5, hwMinor = 10;
  bool reportsVersion = true;
  std::function<std::string(int request)> poll;
  std::atomic<int> polls{0};
  std::atomic<bool> mute{false};

  std::string Answer(const std::string& w) {
    if (mute) return "";
    if (w == kZero) return kZeroAnswer;
    if (w != kPollRequest) return StatusReply(reportsVersion, hwMajor, hwMinor);
    const int n = ++polls;
    return poll ? poll(n) : Frame(AdcReply());
  }
};

using testing_support::LogsStartingWith;
using testing_support::WaitForLogStartingWith;
std::vector<int16_t> Delivered() { return testing_support::DeliveredSamples(); }

class BinaryInterface : public testing::Test {
 protected:
  void SetUp() override {
    HookRecorder::Install();
    line.Answer([this](const std::string& w) { return firmware.Answer(w); });
    voltlink::deviceProtocol = ProtocolChoice::Auto;
    voltlink::ioPin = 0;
    ::SetTriggerMode(3);  // free-run: every sample reaches the data hook
    ::SetBufferSize(0);
    ::Run(1);
  }
  void TearDown() override {
    ::Disconnect();
    FakeLine::Uninstall();
    voltlink::deviceProtocol = ProtocolChoice::Auto;
    voltlink::ioPin = 0;
  }
  // Every write after the handshake's zeros: whole frames, one per write,
  // nothing before a frame, and never the bitbang exit command.
  void ExpectOnlyRequestFrames() {
    for (const std::string& w : line.Writes()) {
      if (w == kZero) continue;
      ASSERT_GE(w.size(), 2u);
      EXPECT_EQ(w.find('\0'), w.size() - 1) << "one frame per write, ended by its 0x00";
      EXPECT_EQ(w.find('\x0f'), std::string::npos);
    }
  }
  Firmware firmware;
  FakeLine& line = FakeLine::Install();
};

struct Found {
  const char* name;
  int pin;
  bool version;
  uint8_t hwMajor, hwMinor;
  const char* hostText;
  int16_t counts;  // the pin's mV in the measured reply, on the host's scale
};
void PrintTo(const Found& c, std::ostream* out) { *out << c.name; }

class BinaryInterfaceFound : public BinaryInterface, public testing::WithParamInterface<Found> {};

// After the 20 zeros (each answered with an error frame) one status
// request names the model; then every reading of the chosen pin reaches the
// host as round(mV * 1024 / 6600).
TEST_P(BinaryInterfaceFound, BehindTheZerosAndThePinReachesTheHost) {
  const Found& c = GetParam();
  voltlink::ioPin = c.pin;
  firmware.reportsVersion = c.version;
  firmware.hwMajor = c.hwMajor;
  firmware.hwMinor = c.hwMinor;
  ASSERT_EQ(::Connect(), 0) << testing::PrintToString(Logs());
  const std::vector<HostEvent> connects = ConnectEvents();
  ASSERT_EQ(connects.size(), 1u);
  EXPECT_EQ(connects[0].status, 2);
  EXPECT_EQ(connects[0].text, c.hostText);
  ASSERT_TRUE(WaitUntil([] { return Delivered().size() >= 2048; }, 5000));
  const double ms = TimeMs([] { EXPECT_EQ(::Disconnect(), 0); });
  EXPECT_LT(ms, 200);

  for (int16_t s : Delivered()) ASSERT_EQ(s, c.counts);
  const std::vector<std::string> writes = line.Writes();
  ASSERT_GT(writes.size(), 22u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(writes[i], kZero) << "write " << i;
  for (size_t i = 21; i < writes.size(); ++i) ASSERT_EQ(writes[i], kPollRequest) << "write " << i;
  ExpectOnlyRequestFrames();
  EXPECT_EQ(CountLogs("Writing exit bitbang mode cmd"), 0);
  EXPECT_EQ(CountLogs("RX thread exit"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Models, BinaryInterfaceFound,
    testing::Values(Found{"Bp5OnIo0", 0, true, 5, 10, "Bus Pirate 5 (binary interface)", 62},
                    Found{"Bp6OnIo3", 3, true, 6, 2, "Bus Pirate 6 (binary interface)", 248},
                    Found{"Bp5XlOnIo7", 7, true, 0, 0, "Bus Pirate 5XL (binary interface)", 496},
                    Found{"NoVersionOnIo5", 5, false, 5, 10,
                          "Bus Pirate 5/5XL/6 (binary interface)", 372}),
    [](const testing::TestParamInfo<Found>& info) { return std::string(info.param.name); });

TEST_F(BinaryInterface, ForcedSkipsTheZerosAndDropsAStaleReplyFirst) {
  voltlink::deviceProtocol = ProtocolChoice::Binary;
  line.QueueRead(StatusReply(false, 0, 0, 3300));  // left by an earlier run
  ASSERT_EQ(::Connect(), 0) << testing::PrintToString(Logs());
  ASSERT_TRUE(WaitUntil([] { return Delivered().size() >= 1024; }, 5000));
  ::Disconnect();
  for (int16_t s : Delivered()) ASSERT_EQ(s, 62) << "the stale reply's 3300 mV is no sample";
  EXPECT_NE(line.Writes().at(0), kZero);
  ExpectOnlyRequestFrames();
}

TEST_F(BinaryInterface, ForcedBitbangNeverSendsItAFrame) {
  voltlink::deviceProtocol = ProtocolChoice::Bitbang;
  EXPECT_EQ(::Connect(), 1);
  ASSERT_EQ(ConnectEvents().size(), 1u);
  EXPECT_EQ(ConnectEvents()[0].text, "Failed to enter bitbang mode (not a Bus Pirate?).");
  for (const std::string& w : line.Writes()) EXPECT_EQ(w, kZero);
}

TEST_F(BinaryInterface, ForcedOnADeviceThatNeverAnswersFailsWithWhereToLook) {
  voltlink::deviceProtocol = ProtocolChoice::Binary;
  firmware.mute = true;
  EXPECT_EQ(::Connect(), 1);
  ASSERT_EQ(ConnectEvents().size(), 1u);
  EXPECT_EQ(ConnectEvents()[0].status, 0);
  EXPECT_NE(ConnectEvents()[0].text.find("second COM port"), std::string::npos);
  EXPECT_EQ(LogsStartingWith("No Bus Pirate 5/5XL/6 binary interface at port").size(), 1u);
  EXPECT_EQ(CountLogs("RX thread created"), 0);
}

// Replies that carry no reading: each is said in the log and gives no
// sample, and the readings around it still do.
struct Trouble {
  const char* name;
  std::string reply;
  const char* logStart;
};
void PrintTo(const Trouble& c, std::ostream* out) { *out << c.name; }
class BinaryInterfaceTrouble : public BinaryInterface,
                               public testing::WithParamInterface<Trouble> {};

TEST_P(BinaryInterfaceTrouble, IsLoggedAndGivesNoSample) {
  const Trouble& c = GetParam();
  firmware.poll = [&c](int n) { return n % 400 == 100 ? c.reply : Frame(AdcReply()); };
  ASSERT_EQ(::Connect(), 0) << testing::PrintToString(Logs());
  ASSERT_TRUE(WaitUntil([] { return Delivered().size() >= 2048; }, 5000));
  ASSERT_TRUE(WaitForLogStartingWith(c.logStart, 3000)) << testing::PrintToString(Logs());
  ::Disconnect();
  for (int16_t s : Delivered()) ASSERT_EQ(s, 62);
  const std::vector<std::string> lines = LogsStartingWith(c.logStart);
  for (const std::string& l : lines) {
    EXPECT_NE(l.find("no sample from it"), std::string::npos) << l;
    EXPECT_LE(l.size(), 255u);
  }
  EXPECT_LE(lines.size(), 3u) << "at most one such line a second";
}

// Cut from a reply whose pins all read 3300 mV (512 counts): a reading
// taken from it would show.
std::string CutShort() {
  const std::string whole = StatusReply(false, 0, 0, 3300);
  return whole.substr(0, 60) + std::string(1, '\0');
}
std::string WithoutVoltages() {
  bpio::StatusFields f;
  f.version = true;
  return Frame(bpio::BuildStatusReply(f));
}

INSTANTIATE_TEST_SUITE_P(
    Replies, BinaryInterfaceTrouble,
    testing::Values(
        Trouble{"ErrorFrame", Frame(bpio::BuildErrorReply(bpio::kErrorInvalid)),
                "The device answered a voltage request with the error \"Invalid flatbuffer\""},
        Trouble{"CutShort", CutShort(), "A reply to a voltage request could not be read ("},
        Trouble{"NotCobs", std::string("\x05\x01\x02", 3) + std::string(1, '\0'),
                "A reply to a voltage request could not be read ("},
        Trouble{"NoVoltages", WithoutVoltages(),
                "A reply to a voltage request could not be read ("},
        Trouble{"OtherKind", Frame(bpio::BuildOtherReply(3, "")),
                "A reply to a voltage request could not be read ("}),
    [](const testing::TestParamInfo<Trouble>& info) { return std::string(info.param.name); });

TEST_F(BinaryInterface, SilenceIsSaidThenNoSamplesAndDisconnectStaysPrompt) {
  firmware.poll = [this](int n) { return n > 50 ? std::string() : Frame(AdcReply()); };
  ASSERT_EQ(::Connect(), 0);
  ASSERT_TRUE(WaitForLogStartingWith("No reply to a voltage request within 700 ms", 3000));
  ASSERT_TRUE(WaitForLogStartingWith("No samples from the device for 2 s:", 4000));
  const size_t before = Delivered().size();
  EXPECT_LT(TimeMs([] { EXPECT_EQ(::Disconnect(), 0); }), 200);
  EXPECT_EQ(Delivered().size(), before);
  EXPECT_EQ(LogsStartingWith("No samples from the device").size(), 1u);
}

TEST_F(BinaryInterface, UnplugEndsTheThreadWithoutAnExitCommand) {
  firmware.poll = [this](int n) {
    if (n > 20) line.present = false;  // the line is locked while answering
    return n > 20 ? std::string() : Frame(AdcReply());
  };
  ASSERT_EQ(::Connect(), 0);
  ASSERT_TRUE(WaitForLog("ReadFile error, RX thread exit", 3000));
  EXPECT_EQ(CountLogs("Writing exit bitbang mode cmd"), 0);
  ExpectOnlyRequestFrames();
}

TEST_F(BinaryInterface, ReadingRateIsLoggedOnceWithWhatItMeans) {
  ASSERT_EQ(::Connect(), 0);
  ASSERT_TRUE(WaitForLogStartingWith("Bus Pirate 5: ", 6000));
  const std::vector<std::string> lines = LogsStartingWith("Bus Pirate 5: ");
  ASSERT_EQ(lines.size(), 1u);
  const unsigned rate = std::stoul(lines[0].substr(std::strlen("Bus Pirate 5: ")));
  EXPECT_GT(rate, 0u);
  EXPECT_EQ(lines[0], "Bus Pirate 5: " + std::to_string(rate) +
                          " readings/s of IO0, shown at 5720 samples/s: signals up to about " +
                          std::to_string(rate / 10) + " Hz are shown faithfully");
}

// A Bus Pirate 5/5XL/6 in legacy binary mode answers "BBIO1" to the first
// zero after any other command and takes 0x15 for a six-byte SPI transfer:
// each Connect is refused with the advice, the transfer completed with
// zeros (no byte that acts on pins or power), no receive thread, no exit
// command.
TEST(LegacyMode, IsRefusedAtEveryConnectWithTheAdvice) {
  FakeLine& line = FakeLine::Install();
  HookRecorder::Install();
  bool zeroLast = false;  // the firmware's count of zeros since another command
  int transferLeft = 0;
  line.Answer([&](const std::string& w) -> std::string {
    if (transferLeft > 0) {
      transferLeft -= static_cast<int>(w.size());
      return std::string(w.size(), '\xff');
    }
    if (w == kZero) return zeroLast ? "" : (zeroLast = true, "BBIO1");
    zeroLast = false;
    if (w == "\x15") return transferLeft = 6, "\x01";
    return "";
  });
  for (int connect = 1; connect <= 2; ++connect) {
    SCOPED_TRACE("Connect " + std::to_string(connect));
    HookRecorder::Clear();
    const size_t before = line.Writes().size();
    EXPECT_EQ(::Connect(), 1);
    ASSERT_EQ(ConnectEvents().size(), 1u);
    EXPECT_EQ(ConnectEvents()[0].status, 0);
    const std::string text = ConnectEvents()[0].text;
    EXPECT_NE(text.find("legacy binary mode"), std::string::npos) << text;
    EXPECT_NE(text.find("select the BBIO2 binary mode with `binmode` and use the device's "
                        "second COM port"),
              std::string::npos)
        << text;
    const std::vector<std::string> writes = line.Writes();
    EXPECT_EQ(std::vector<std::string>(writes.begin() + before, writes.end()),
              (std::vector<std::string>{kZero, "\x15", std::string(6, '\0')}));
    EXPECT_EQ(CountLogs("RX thread created"), 0);
    EXPECT_EQ(::Disconnect(), 0);
  }
  FakeLine::Uninstall();
}

}  // namespace
}  // namespace device_test
