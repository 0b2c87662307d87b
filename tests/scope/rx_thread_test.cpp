// The receive thread's life against a scripted port: how it ends on
// Disconnect, on a failed read and on a port that vanished, and what
// Disconnect does when the thread is held up in a host hook.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "fake_port.h"
#include "link_fixture.h"
#include "session/stream_watch.h"

namespace device_test {
namespace {

using platform::ReadResult;

// The receive thread's clock, frozen unless a test moves it.
std::atomic<uint64_t> clockMs{0};
uint64_t FrozenClock() { return clockMs; }

class RxThread : public testing::Test {
 protected:
  void SetUp() override {
    clockMs = 0;
    voltlink::session::OverrideStreamClock(FrozenClock);
    HookRecorder::Install();
    ASSERT_EQ(::Connect(), 0);
    ASSERT_TRUE(WaitForLog("RX thread created", 2000));
  }
  void TearDown() override {
    ::Disconnect();
    FakeLine::Uninstall();
    voltlink::session::OverrideStreamClock(nullptr);
  }
  FakeLine& line = FakeLine::Install();
};

TEST_F(RxThread, DisconnectEndsItWithTheExitCommandLast) {
  line.QueueRead(std::string("\x01\x02\x03", 3));
  ASSERT_TRUE(line.WaitDrained(1000));
  double ms = TimeMs([] { EXPECT_EQ(::Disconnect(), 0); });
  EXPECT_LT(ms, 200);

  std::vector<std::string> writes = line.Writes();
  ASSERT_EQ(writes.size(), 3u);
  // Built by count, because a literal holding only a zero byte would compare as an empty string.
  EXPECT_EQ(writes[0], std::string(1, '\0'));
  EXPECT_EQ(writes[1], "\x15");
  EXPECT_EQ(writes[2], "\x0F\x0F") << "both exit bytes in one write, after everything else";
  EXPECT_EQ(LogsFrom("Writing exit bitbang mode cmd"), kExitLines);
  EXPECT_EQ(line.OpenPorts(), 0);
  EXPECT_EQ(Scope().rxThread, nullptr);
}

TEST_F(RxThread, FramesReadsOfAnySizeIntoTheSamplesTheHostReceives) {
  ::SetTriggerMode(3);  // free-run: every sample reaches the data hook
  ::SetBufferSize(0);   // 1024 samples
  ::Run(1);
  std::string stream;
  for (int i = 0; i < 1500; ++i) {
    // High byte first. Sample 1300 has the value 276, sent as 0x01 0x14; the low byte needs no
    // modulo because 1024 is a multiple of 256.
    stream += static_cast<char>((i % 1024) >> 8);
    stream += static_cast<char>(i & 0xFF);
  }
  // Odd sizes split a sample between two reads, and 0 is a quiet read in between. The sizes add up
  // to 2074, so the 3000 bytes go round the list again and substr cuts the last piece.
  const size_t sizes[] = {1, 3, 5, 4, 3, 0, 1, 1, 1024, 7, 1023, 2};
  for (size_t at = 0, i = 0; at < stream.size(); at += sizes[i++ % std::size(sizes)])
    line.QueueRead(stream.substr(at, sizes[i % std::size(sizes)]));
  ASSERT_TRUE(line.WaitDrained(2000));
  ::Disconnect();

  std::vector<int16_t> delivered;
  for (const HostEvent& e : HookRecorder::Events())
    if (e.kind == HostEvent::kData)
      delivered.insert(delivered.end(), e.samples.begin(), e.samples.end());
  ASSERT_EQ(delivered.size(), 1500u);
  for (int i = 0; i < 1500; ++i) ASSERT_EQ(delivered[i], i % 1024) << "at sample " << i;
}

// A buffer left half full by Disconnect is not finished with the next
// connection's samples: after Connect the host's first buffer is announced
// by its own trigger call and holds only the new stream.
TEST_F(RxThread, ConnectStartsAFreshBufferAfterADisconnectMidBuffer) {
  ::SetTriggerMode(3);  // free-run
  ::SetBufferSize(0);   // 1024 samples
  ::Run(1);
  const auto samples = [](int count, int value) {
    std::string bytes;
    for (int i = 0; i < count; ++i)
      bytes += {static_cast<char>(value >> 8), static_cast<char>(value)};
    return bytes;
  };
  line.QueueRead(samples(1500, 100));
  ASSERT_TRUE(line.WaitDrained(2000));
  ASSERT_EQ(::Disconnect(), 0);

  HookRecorder::Clear();
  ASSERT_EQ(::Connect(), 0);
  line.QueueRead(samples(1100, 700));
  ASSERT_TRUE(line.WaitDrained(2000));
  ASSERT_EQ(::Disconnect(), 0);

  std::vector<HostEvent> buffer;  // the trigger call and data calls of the first buffer
  for (const HostEvent& e : HookRecorder::Events()) {
    if (e.kind == HostEvent::kTrigger && !buffer.empty()) break;
    if (e.kind == HostEvent::kTrigger || e.kind == HostEvent::kData) buffer.push_back(e);
  }
  ASSERT_FALSE(buffer.empty());
  EXPECT_EQ(buffer.front().kind, HostEvent::kTrigger) << "data before the buffer's trigger call";
  size_t count = 0;
  for (const HostEvent& e : buffer)
    for (int16_t v : e.samples) {
      ++count;
      ASSERT_EQ(v, 700) << "a sample of the earlier connection";
    }
  EXPECT_EQ(count, 1024u);
}

struct Failure {
  const char* name;
  bool failRead;  // else: quiet reads on a port that has gone
};

void PrintTo(const Failure& failure, std::ostream* os) { *os << failure.name; }

class RxThreadFailure : public RxThread, public testing::WithParamInterface<Failure> {};

TEST_P(RxThreadFailure, EndsTheThreadButLeavesItRecordedUntilDisconnect) {
  if (GetParam().failRead) line.QueueRead("", ReadResult::Failed);
  else line.SetPresent(false);
  ASSERT_TRUE(WaitForLog("    done", 2000));

  EXPECT_EQ(LogsFrom("ReadFile error, RX thread exit"), kReadErrorLines);
  // The plain line belongs to an exit asked for by Disconnect; here the error line takes its
  // place.
  EXPECT_EQ(CountLogs("RX thread exit"), 0);
  EXPECT_EQ(line.Writes().back(), "\x0F\x0F");
  // The flag shows that the link is down, while the thread's record and the open port remain for
  // Disconnect to release.
  EXPECT_EQ(Scope().connected, 0);
  EXPECT_NE(Scope().rxThread, nullptr);
  EXPECT_EQ(line.OpenPorts(), 1);

  EXPECT_EQ(::Disconnect(), 0);
  EXPECT_EQ(Scope().rxThread, nullptr);
  EXPECT_EQ(line.OpenPorts(), 0);
}

INSTANTIATE_TEST_SUITE_P(Reads, RxThreadFailure,
                         testing::Values(Failure{"FailedRead", true},
                                         Failure{"PortVanished", false}),
                         [](const testing::TestParamInfo<Failure>& info) {
                           return info.param.name;
                         });

TEST_F(RxThread, QuietReadsOnAPresentPortAreNotAFailure) {
  int before = line.Reads();
  for (int i = 0; i < 200 && line.Reads() < before + 5; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(line.Reads(), before + 5);
  EXPECT_EQ(CountLogs("ReadFile error, RX thread exit"), 0);
  EXPECT_EQ(Scope().connected, 1);
}

using testing_support::SamplesDelivered;

// Free-run, so every sample read reaches the host; true when `count` more
// samples queued now arrive.
bool SamplesFlow(FakeLine& line, size_t count = 600) {
  ::SetTriggerMode(3);
  ::Run(1);
  // Taken before queueing, so samples of an earlier call are not counted again.
  const size_t before = SamplesDelivered();
  line.QueueRead(std::string(2 * count, '\x01'));
  return WaitUntil([&] { return SamplesDelivered() >= before + count; }, 2000);
}

// The ways a Connect can meet a thread already recorded; each must end with
// a live thread that reads, one port open, and a Disconnect that stops the
// device.
TEST_F(RxThread, ConnectAfterAReadErrorStartsANewThread) {
  line.QueueRead("", ReadResult::Failed);
  ASSERT_TRUE(WaitForLog("    done", 2000));

  EXPECT_EQ(::Connect(), 0);
  EXPECT_EQ(Scope().connected, 1);
  // Waits for the second such line; the first came from SetUp.
  EXPECT_TRUE(WaitForLog("RX thread created", 2000, 2));
  EXPECT_EQ(line.OpenPorts(), 1) << "the first port was closed before the second opened";
  EXPECT_TRUE(SamplesFlow(line));

  EXPECT_EQ(::Disconnect(), 0);
  EXPECT_EQ(LogsFrom("RX thread exit").size(), 1u);
  EXPECT_EQ(line.Writes().back(), "\x0F\x0F");
  EXPECT_EQ(line.OpenPorts(), 0);
}

TEST_F(RxThread, ConnectAgainWhileStreamingStopsTheThreadFirst) {
  ASSERT_TRUE(SamplesFlow(line));
  HookRecorder::Clear();
  EXPECT_EQ(::Connect(), 0);
  std::vector<std::string> logs = Logs();
  ASSERT_GE(logs.size(), 4u) << testing::PrintToString(logs);
  // The old thread's three exit lines come before the line for the opened port, which shows the
  // order: stop, then open.
  EXPECT_EQ(std::vector<std::string>(logs.begin(), logs.begin() + 3), kExitLines);
  EXPECT_EQ(logs[3].rfind("Opened port ", 0), 0u) << logs[3];
  EXPECT_TRUE(WaitForLog("RX thread created", 2000));
  EXPECT_EQ(line.OpenPorts(), 1);
  EXPECT_TRUE(SamplesFlow(line));
}

int LogsStartingWith(const std::string& prefix) {
  return static_cast<int>(testing_support::LogsStartingWith(prefix).size());
}

TEST_F(RxThread, NoSamplesFor2sIsLoggedOnceUntilSamplesFlowAgain) {
  auto silences = [] { return LogsStartingWith("No samples from the device for 2 s: "); };
  // One millisecond short of the limit. Waiting for reads at this time gives the thread its chance
  // to log too early.
  clockMs = 1999;
  ASSERT_TRUE(line.WaitReads(3, 2000));
  EXPECT_EQ(silences(), 0);
  EXPECT_LE(line.LastRequest(), 46u) << "a quiet read must end well within the 2 s";

  clockMs = 2000;
  EXPECT_TRUE(WaitUntil([&] { return silences() == 1; }, 2000));
  clockMs = 9000;
  ASSERT_TRUE(line.WaitReads(3, 2000));
  EXPECT_EQ(silences(), 1) << "once per silence";

  // Data at 9000 ends the silence and restarts the count, so the next line is due at 9000 + 2000 =
  // 11000.
  line.QueueRead(std::string("\x01\x02", 2));
  ASSERT_TRUE(line.WaitDrained(1000));
  // A further read shows that the thread is done with the two bytes before the clock moves.
  ASSERT_TRUE(line.WaitReads(1, 1000));
  clockMs = 11000;
  EXPECT_TRUE(WaitUntil([&] { return silences() == 2; }, 2000)) << "the next silence";
  EXPECT_EQ(Scope().connected, 1) << "silence is no failure";
}

TEST_F(RxThread, RealignmentIsLoggedAtMostOncePerSecond) {
  // A whole sample 01 10, a stray FF, then a whole sample 01 11: one byte to skip.
  const std::string slip("\x01\x10\xFF\x01\x11", 5);
  const std::string why = " (a byte was lost or added on the line)";
  line.QueueRead(slip);
  EXPECT_TRUE(WaitForLog("Sample stream realigned: skipped 1 byte" + why, 2000));
  line.QueueRead(slip);
  // The second slip has to be handled while the clock still stands at 0, so that its line is held
  // back; the third, at 1000, reports both, hence 2 bytes.
  ASSERT_TRUE(line.WaitDrained(1000));
  ASSERT_TRUE(line.WaitReads(1, 1000));
  clockMs = 1000;
  line.QueueRead(slip);
  EXPECT_TRUE(WaitForLog("Sample stream realigned: skipped 2 bytes" + why, 2000));
  EXPECT_EQ(LogsStartingWith("Sample stream realigned"), 2);
}

// A host whose log hook does not return while it holds the receive thread.
struct StuckHost {
  // Static, because the hook is a plain function pointer without an object. The lock guards
  // release; stuck is polled without it and so is atomic.
  static inline std::mutex lock;
  static inline std::condition_variable released;
  static inline bool release = false;
  static inline std::atomic<bool> stuck{false};

  static void VL_STDCALL OnLog(HostCookie cookie, const char* text) {
    HookRecorder::OnLog(cookie, text);
    // Only this line blocks; other log calls, such as those made by Disconnect on the test's
    // thread, must return.
    if (std::string(text) != "RX thread created") return;
    stuck = true;
    std::unique_lock<std::mutex> guard(lock);
    // The predicate covers a release that came before the wait and a spurious wake-up.
    released.wait(guard, [] { return release; });
  }
  static void Release() {
    std::lock_guard<std::mutex> guard(lock);
    // Stays true, so the thread of a later Connect passes the hook without being held.
    release = true;
    released.notify_all();
  }
  // Installs it and connects: the receive thread is held in the hook.
  static void ConnectAndHold(FakeLine&) {
    release = false;
    stuck = false;
    HookRecorder::Clear();
    ::SetCallbacks(HookRecorder::kCookie, OnLog, HookRecorder::OnConnect, HookRecorder::OnData,
                   HookRecorder::OnTrigger);
    ASSERT_EQ(::Connect(), 0);
    ASSERT_TRUE(WaitUntil([] { return stuck.load(); }, 2000));
  }
};

TEST(RxThreadStuckInAHook, DisconnectGivesUpWithoutClosingThePort) {
  FakeLine& line = FakeLine::Install();
  StuckHost::ConnectAndHold(line);

  double ms = TimeMs([] { EXPECT_EQ(::Disconnect(), 0); });
  // The wait is 15000 ms; the range leaves a little for timer granularity below and for a slow
  // machine above.
  EXPECT_GE(ms, 14900);
  EXPECT_LT(ms, 17000);
  EXPECT_EQ(CountLogs("RX thread did not end within 15000 ms; port left open"), 1);
  // The held thread will still use the port once released, so Disconnect neither closes it nor
  // forgets the thread.
  EXPECT_EQ(line.OpenPorts(), 1);
  EXPECT_NE(Scope().rxThread, nullptr);

  StuckHost::Release();
  ASSERT_TRUE(WaitForLog("RX thread exit", 2000));
  EXPECT_EQ(line.Writes().back(), "\x0F\x0F");

  // The thread has ended since: Connect must not count it as the reader.
  EXPECT_EQ(::Connect(), 0);
  EXPECT_TRUE(WaitForLog("RX thread created", 2000, 2));
  EXPECT_EQ(line.OpenPorts(), 1);
  EXPECT_TRUE(SamplesFlow(line));
  EXPECT_EQ(::Disconnect(), 0);
  EXPECT_EQ(line.OpenPorts(), 0);
  EXPECT_EQ(Scope().rxThread, nullptr);
  FakeLine::Uninstall();
}

// A Connect that cannot stop the thread before it gives up tells the host,
// with what to do, and leaves the port to the thread.
TEST(RxThreadStuckInAHook, ConnectOnItFailsAndTellsTheHost) {
  FakeLine& line = FakeLine::Install();
  StuckHost::ConnectAndHold(line);
  // Drops the events of the first, successful Connect, so that only the failing one is left to
  // find.
  HookRecorder::Clear();

  EXPECT_EQ(::Connect(), 1);
  const std::vector<HostEvent> connects = ConnectEvents();
  ASSERT_EQ(connects.size(), 1u);
  EXPECT_EQ(connects[0].status, 0);
  EXPECT_EQ(connects[0].text,
            "Could not connect: the last connection has not ended yet (its receive thread is "
            "still busy). Disconnect, then Connect again; if this repeats, restart the host");
  EXPECT_EQ(CountLogs(connects[0].text), 1);
  EXPECT_EQ(line.OpenPorts(), 1);

  StuckHost::Release();
  ASSERT_TRUE(WaitForLog("RX thread exit", 2000));
  // No Disconnect in between: once the thread has ended, Connect alone is enough.
  EXPECT_EQ(::Connect(), 0);
  EXPECT_TRUE(SamplesFlow(line));
  EXPECT_EQ(::Disconnect(), 0);
  FakeLine::Uninstall();
}

}  // namespace
}  // namespace device_test
