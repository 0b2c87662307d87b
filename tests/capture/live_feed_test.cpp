// The live feed cuts the plug-in's hook calls into the buffers the page
// shows, as the host would: a trigger call opens one, data calls fill it to
// its size. Cases where the size or the run state changes under it.
#include "live/live_feed.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <numeric>
#include <vector>

namespace capture::live {
namespace {

class Feed : public testing::Test {
 protected:
  void SetUp() override {
    LiveSettings s;
    s.bufferSize = 1024;
    s.modeIndex = 3;
    s.running = true;
    LiveFeed::Get().Start(
        {}, s,
        [this](std::shared_ptr<const LiveBuffer> b) {
          std::lock_guard<std::mutex> guard(lock_);
          got_.push_back(b);
          changed_.notify_all();
        },
        nullptr);
  }
  void TearDown() override { LiveFeed::Get().Stop(); }

  // `n` samples counting on from `next_`, in data calls of `run`.
  void Data(size_t n, size_t run = 256) {
    while (n) {
      size_t k = std::min(n, run);
      std::vector<int16_t> s(k);
      std::iota(s.begin(), s.end(), next_);
      next_ = static_cast<int16_t>(next_ + k);
      LiveFeed::OnData(0, s.data(), static_cast<uint32_t>(2 * k));
      n -= k;
    }
  }
  std::vector<std::shared_ptr<const LiveBuffer>> Wait(size_t count) {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait_for(guard, std::chrono::seconds(10), [&] { return got_.size() >= count; });
    return got_;
  }

  int16_t next_ = 0;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::shared_ptr<const LiveBuffer>> got_;
};

TEST_F(Feed, ABufferIsHandedOnWhenItHoldsItsSizeWithoutWaitingForTheNextTrigger) {
  LiveFeed::OnTrigger(0);
  Data(1024 + 100);  // what follows a full buffer without a trigger is no buffer's
  auto got = Wait(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]->samples.size(), 1024u);
  EXPECT_EQ(got[0]->samples.front(), 0);
  EXPECT_EQ(got[0]->samples.back(), 1023);
  EXPECT_EQ(got[0]->number, 1u);
}

TEST_F(Feed, ANewSizeStartsWithTheNextBufferAndTheOneFillingKeepsItsOwn) {
  LiveFeed::OnTrigger(0);
  Data(512);
  LiveFeed::Get().SetUpcoming(0, 0, 2048);
  Data(512);
  LiveFeed::OnTrigger(0);
  Data(2048);
  auto got = Wait(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0]->samples.size(), 1024u);
  EXPECT_EQ(got[1]->samples.size(), 2048u);
  EXPECT_EQ(got[1]->settings.bufferSize, 2048);
}

TEST_F(Feed, ABufferTheNextTriggerCutsAtATableSizeWasThePluginsOwnSize) {
  // A size set just after the plug-in began a buffer: its buffer is 1024
  // though 2048 was expected, and the next trigger call shows it.
  LiveFeed::Get().SetUpcoming(0, 0, 2048);
  LiveFeed::OnTrigger(0);
  Data(1024);
  LiveFeed::OnTrigger(0);
  Data(2048);
  auto got = Wait(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0]->samples.size(), 1024u);
  EXPECT_EQ(got[1]->samples.size(), 2048u);
}

TEST_F(Feed, ABufferStoppedPartWayIsDropped) {
  LiveFeed::OnTrigger(0);
  Data(700);
  LiveFeed::OnTrigger(0);  // the plug-in started afresh after a stop
  Data(1024);
  auto got = Wait(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]->samples.front(), 700);
  EXPECT_EQ(got[0]->number, 1u);
}

TEST_F(Feed, SingleModeReadsAsStoppedAfterItsBuffer) {
  LiveFeed::Get().SetMode(2);
  LiveFeed::OnTrigger(0);
  Data(1024);
  Wait(1);
  EXPECT_FALSE(LiveFeed::Get().Settings().running);
}

}  // namespace
}  // namespace capture::live

namespace capture::live {
namespace {

// What the trigger light reads after the hook calls a scope sees in each
// case (the level is 50 %, rising: 512 counts).
TEST_F(Feed, TheTriggerStateIsWhatTheHookCallsSay) {
  const int16_t edge[] = {400, 500, 600, 700};  // the plug-in's rising edge through 512
  const int16_t flat[] = {300, 300, 300, 300};
  const struct {
    const char* what;
    int mode;
    bool running;
    const int16_t* first;  // the filling buffer's first samples; null: none filling
    const char* state;
  } cases[] = {
      {"a buffer filling from its edge", 1, true, edge, "triggered"},
      {"a buffer filling from no edge (the auto timeout)", 0, true, flat, "auto"},
      {"normal mode before any trigger", 1, true, nullptr, "waiting"},
      {"auto mode before its timeout", 0, true, nullptr, "auto"},
      {"stopped with a buffer filling", 1, false, edge, "stopped"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    LiveFeed::Get().SetUpcoming(0, 50, 1024);
    LiveFeed::Get().SetMode(c.mode);
    if (c.first) {
      LiveFeed::OnTrigger(0);
      LiveFeed::OnData(0, c.first, 8);
    }
    LiveFeed::Get().SetRunning(c.running);
    EXPECT_EQ(LiveFeed::Get().Status().triggerState, c.state);
  }
}

TEST_F(Feed, AFillingBufferShowsItsFillAndTheNextFollowsOnInFreeRun) {
  LiveFeed::OnTrigger(0);
  Data(300);
  DeviceStatus s = LiveFeed::Get().Status();
  EXPECT_EQ(s.fill, 300u);
  EXPECT_EQ(s.fillOf, 1024u);
  Data(724);
  LiveFeed::OnTrigger(0);
  Data(1024);
  auto got = Wait(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(got[1]->follows) << "free-run buffers with no sample lost between follow on";
  // Samples no buffer holds (none was filling) break the stream.
  Data(10);
  LiveFeed::OnTrigger(0);
  Data(1024);
  got = Wait(3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_FALSE(got[2]->follows);
}

}  // namespace
}  // namespace capture::live
