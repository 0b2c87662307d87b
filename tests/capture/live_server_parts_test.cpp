// The live server's parts that decide what a page may do and what it gets:
// which requests are answered, which control values are taken, how buffers
// reach pages that read at different speeds, and the base64 the page decodes.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>

#include "live/controls.h"
#include "live/frame_hub.h"
#include "live/live_server.h"
#include "live/page_events.h"
#include "live/request_guard.h"
#include "measurements.h"

namespace capture::live {
namespace {

struct GuardCase {
  const char* what;
  const char* listen;
  const char* host;
  const char* origin;
  bool change;
  bool answered;
};

class Guard : public testing::TestWithParam<GuardCase> {};

TEST_P(Guard, AnswersOnlyItsOwnAddressAndPages) {
  const GuardCase& c = GetParam();
  ServedAddress served{c.listen, 5720};
  std::string refusal = CheckRequest(served, c.host, c.origin, c.change);
  EXPECT_EQ(refusal.empty(), c.answered) << c.what << ": " << refusal;
}

const GuardCase kGuardCases[] = {
    {"the page itself", "127.0.0.1", "127.0.0.1:5720", "", false, true},
    {"the page by localhost", "127.0.0.1", "localhost:5720", "", false, true},
    {"a change from the page", "127.0.0.1", "127.0.0.1:5720", "http://127.0.0.1:5720", true, true},
    {"a name pointed at 127.0.0.1 (DNS rebinding)", "127.0.0.1", "scope.example:5720", "", false,
     false},
    {"another port", "127.0.0.1", "127.0.0.1:5721", "", false, false},
    {"a port that only ends like ours", "127.0.0.1", "127.0.0.1:15720", "", false, false},
    {"no Host", "127.0.0.1", "", "", false, false},
    {"a bare address", "127.0.0.1", "127.0.0.1", "", false, false},
    {"a change from another site", "127.0.0.1", "127.0.0.1:5720", "http://evil.example", true,
     false},
    {"a change from another local port", "127.0.0.1", "127.0.0.1:5720", "http://127.0.0.1:8000",
     true, false},
    {"a change from a sandboxed page", "127.0.0.1", "127.0.0.1:5720", "null", true, false},
    {"a change without an Origin", "127.0.0.1", "127.0.0.1:5720", "", true, false},
    {"a read by another site's script", "127.0.0.1", "127.0.0.1:5720", "http://evil.example", false,
     false},
    {"an origin of the other spelling", "127.0.0.1", "127.0.0.1:5720", "http://localhost:5720",
     true, false},
    {"a chosen address", "192.168.1.5", "192.168.1.5:5720", "http://192.168.1.5:5720", true, true},
    {"loopback when a LAN address was chosen", "192.168.1.5", "127.0.0.1:5720", "", false, false},
    {"every address: a LAN address", "0.0.0.0", "10.0.0.7:5720", "", false, true},
    {"every address: loopback", "0.0.0.0", "127.0.0.1:5720", "", false, true},
    {"every address: still no names", "0.0.0.0", "scope.example:5720", "", false, false},
    {"every address: not 0.0.0.0 itself", "0.0.0.0", "0.0.0.0:5720", "", false, false},
    {"0.0.0.0, which browsers may send to loopback", "127.0.0.1", "0.0.0.0:5720", "", false, false},
};
INSTANTIATE_TEST_SUITE_P(Requests, Guard, testing::ValuesIn(kGuardCases));

TEST(ListenAddress, TakesDottedIpv4Only) {
  for (const char* good : {"127.0.0.1", "0.0.0.0", "192.168.001.255"})
    EXPECT_TRUE(IsIpv4(good)) << good;
  for (const char* bad : {"", "localhost", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1..2.3", "1.2.3.4 ",
                          "::1", "1.2.3.1234"})
    EXPECT_FALSE(IsIpv4(bad)) << bad;
}

struct ControlCase {
  const char* body;
  const char* error;  // "" when taken; else a part of the message
};

class Control : public testing::TestWithParam<ControlCase> {};

TEST_P(Control, IsTakenOrNamedWithWhatIsAllowed) {
  ControlRequest r;
  std::string error = ParseControl(GetParam().body, r);
  if (*GetParam().error == '\0') EXPECT_EQ(error, "") << GetParam().body;
  else
    EXPECT_NE(error.find(GetParam().error), std::string::npos)
        << GetParam().body << " -> " << error;
}

const ControlCase kControlCases[] = {
    {R"({"mode":"free-run"})", ""},
    {R"({"mode":"sideways"})",
     "mode must be \"auto\", \"normal\", \"single\" or \"free-run\" (was \"sideways\")"},
    {R"({"mode":2})", "mode must be"},
    {R"({"edge":"falling"})", ""},
    {R"({"edge":1})", "edge must be \"rising\" or \"falling\""},
    {R"({"level":-100})", ""},
    {R"({"level":100})", ""},
    {R"({"level":40.0})", ""},
    {R"({"level":101})", "level must be a whole number of percent from -100 to 100 (was 101)"},
    {R"({"level":-101})", "from -100 to 100"},
    {R"({"level":40.5})", "from -100 to 100"},
    {R"({"level":"40"})", "from -100 to 100"},
    {R"({"level":true})", "from -100 to 100"},
    {R"({"level":1e300})", "from -100 to 100"},
    {R"({"buffer_size":32768})", ""},
    {R"({"buffer_size":1000})", "buffer_size must be 1024, 2048, 4096, 8192, 16384 or 32768"},
    {R"({"buffer_size":65536})", "buffer_size must be"},
    {R"({"action":"single"})", ""},
    {R"({"action":"explode"})",
     "action must be \"run\", \"stop\", \"single\", \"trigger\", \"connect\" or \"disconnect\""},
    {R"({"action":"disconnect"})", ""},
    {R"({"rate":5720})", ""},
    {R"({"rate":"fast"})", "rate must be a number of samples per second (was \"fast\")"},
    {R"({"rate":0})", "rate must be a number"},
    {R"({"reconnect":true})", ""},
    {R"({"reconnect":1})", "reconnect must be true or false (was 1)"},
    {R"({"volume":3})", "unknown control \"volume\""},
    {R"({"level":40,"edge":"up"})", "edge must be"},
    {R"({})", "must be a JSON object of controls"},
    {R"([1,2])", "must be a JSON object of controls"},
    {R"({"level":)", "not JSON (Line 1, Column 10: Syntax error: value, object or array expected)"},
    {R"({"level":40} trailing)",
     "not JSON (Line 1, Column 14: Extra non-whitespace after JSON value)"},
    {"",
     "not JSON (Line 1, Column 1: Syntax error: value, object or array expected): send one object"},
};
INSTANTIATE_TEST_SUITE_P(Bodies, Control, testing::ValuesIn(kControlCases));

TEST(Control, OneBadValueLeavesTheOthersUnapplied) {
  // The page's request is all or nothing: a bad edge must not let the level through.
  ControlRequest r;
  EXPECT_NE(ParseControl(R"({"level":40,"edge":"up"})", r), "");
  // A refused request never reaches the plug-in: every export here is null.
  PluginLibrary none{};
  Controls controls(none, LiveFeed::Get(), {}, nullptr);
  EXPECT_EQ(controls.Handle(R"({"level":40,"edge":"up"})").status, 400);
}

// An address that is not this machine's (one kept for documentation, never
// assigned) is refused with what was asked and what to change, the port
// given or any free one.
TEST(ServerStart, AnAddressNotThisMachinesIsNamedWithTheFix) {
  const struct {
    int port;
    const char* said;
  } cases[] = {
      {0, "cannot serve the live page at 192.0.2.1 on any port"},
      {5720, "cannot serve the live page at 192.0.2.1:5720 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    PluginLibrary none{};
    FrameHub hub;
    RecentBuffers recent;
    Controls controls(none, LiveFeed::Get(), {}, nullptr);
    LiveServer server(hub, controls, LiveFeed::Get(), recent);
    std::string error;
    EXPECT_FALSE(server.Start("192.0.2.1", c.port, error));
    EXPECT_NE(error.find(c.said), std::string::npos) << error;
    EXPECT_NE(error.find("choose another with --"), std::string::npos) << error;
  }
}

// A connect that fails at once stops the server right after it started,
// before its thread may have begun to listen: Stop must end it all the same.
TEST(ServerStart, AStopRightAfterTheStartEnds) {
  for (int i = 0; i < 50; ++i) {
    PluginLibrary none{};
    FrameHub hub;
    RecentBuffers recent;
    Controls controls(none, LiveFeed::Get(), {}, nullptr);
    LiveServer server(hub, controls, LiveFeed::Get(), recent);
    std::string error;
    ASSERT_TRUE(server.Start("127.0.0.1", 0, error)) << error;
    server.Stop();
  }
}

std::shared_ptr<const std::string> Frame(int n) {
  return std::make_shared<const std::string>(std::to_string(n));
}

TEST(Hub, APageThatKeepsUpGetsEveryBufferAndASlowOneTheNewestWithTheCountMissed) {
  FrameHub hub;
  HubCursor fast, slow;
  hub.PublishBuffer(Frame(1));
  EXPECT_EQ(*hub.Wait(fast, std::chrono::milliseconds(0)).buffer, "1");
  EXPECT_EQ(*hub.Wait(slow, std::chrono::milliseconds(0)).buffer, "1");
  for (int n = 2; n <= 5; ++n) {
    hub.PublishBuffer(Frame(n));
    HubNews news = hub.Wait(fast, std::chrono::milliseconds(0));
    ASSERT_TRUE(news.buffer);
    EXPECT_EQ(*news.buffer, std::to_string(n));
    EXPECT_EQ(news.skipped, 0u);
  }
  HubNews late = hub.Wait(slow, std::chrono::milliseconds(0));
  EXPECT_EQ(*late.buffer, "5");
  EXPECT_EQ(late.skipped, 3u);
  EXPECT_FALSE(hub.Wait(slow, std::chrono::milliseconds(0)).buffer) << "the same buffer twice";
}

TEST(Hub, APageOpenedLateGetsTheNewestBufferAndTheKeptLinesWithoutSkips) {
  FrameHub hub;
  for (size_t i = 0; i < FrameHub::kKeptLines + 5; ++i)
    hub.PublishLine("line " + std::to_string(i));
  hub.PublishBuffer(Frame(1));
  hub.PublishBuffer(Frame(2));
  HubCursor c;
  HubNews news = hub.Wait(c, std::chrono::milliseconds(0));
  EXPECT_EQ(*news.buffer, "2");
  EXPECT_EQ(news.skipped, 0u);
  ASSERT_EQ(news.lines.size(), FrameHub::kKeptLines);
  EXPECT_EQ(news.lines.front(), "line 5");
  hub.PublishLine("next");
  news = hub.Wait(c, std::chrono::milliseconds(0));
  ASSERT_EQ(news.lines.size(), 1u);
  EXPECT_EQ(news.lines[0], "next");
}

TEST(Hub, StopWakesAWaitingPage) {
  FrameHub hub;
  HubCursor c;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    hub.Stop();
  });
  HubNews news = hub.Wait(c, std::chrono::seconds(60));
  stopper.join();
  EXPECT_TRUE(news.stopped);
}

TEST(Base64, MatchesTheStandardVectors) {
  const std::pair<const char*, const char*> kVectors[] = {{"", ""},
                                                          {"f", "Zg=="},
                                                          {"fo", "Zm8="},
                                                          {"foo", "Zm9v"},
                                                          {"foob", "Zm9vYg=="},
                                                          {"fooba", "Zm9vYmE="},
                                                          {"foobar", "Zm9vYmFy"},
                                                          {"\xff\xfe\x00", "//4A"}};
  for (const auto& [plain, encoded] : kVectors)
    EXPECT_EQ(Base64(plain, std::char_traits<char>::length(plain) + (plain[0] == '\xff' ? 1 : 0)),
              encoded)
        << plain;
}

TEST(JsonText, EscapesWhatJsonMust) {
  EXPECT_EQ(JsonText("Opened port \\\\.\\COM3."), R"("Opened port \\\\.\\COM3.")");
  EXPECT_EQ(JsonText("a \"b\"\n\t"), R"("a \"b\"\u000a\u0009")");
}

// The page shows the measurement module's figures for the buffer: here a
// sine with 2.5 periods, whose cycle mean is 512 counts and whose mean over
// the buffer is not.
TEST(BufferEvent, CarriesTheMeasurementsOfTheCaptureSummary) {
  LiveBuffer b;
  const double pi = std::acos(-1.0);
  for (int i = 0; i < 1024; ++i)
    b.samples.push_back(
        static_cast<int16_t>(std::lround(512 + 300 * std::sin(2 * pi * 2.5 * i / 1024))));
  const Calibration calibration{};
  std::vector<double> volts;
  for (int16_t s : b.samples) volts.push_back(calibration.Volts(s));
  const Measurements m = Measure(volts, kSampleRate);
  ASSERT_TRUE(m.periodic);
  const std::string event = BufferEvent(b, calibration);
  char expected[120];
  std::snprintf(expected, sizeof expected, "\"mean\":%.6g,\"rms\":%.6g,\"periodic\":true", m.mean_v,
                m.rms_v);
  EXPECT_NE(event.find(expected), std::string::npos) << event.substr(0, 400);
  EXPECT_NE(event.find(JsonText(DescribeMeasurements(m))), std::string::npos);
  EXPECT_NEAR(m.mean_v, 512 * voltlink::kVoltsPerCount, voltlink::kVoltsPerCount);
}

}  // namespace
}  // namespace capture::live
