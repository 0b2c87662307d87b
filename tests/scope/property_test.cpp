// Seeded random sessions: random block splits, host calls between blocks,
// and checks of what the host must always see.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "assembly_harness.h"
#include "host_interface/device_tables.h"
#include "scope/param_slots.h"

namespace acquisition_test {
namespace {

using voltlink::BusPirateScope;
using voltlink::LoadSlot;
using voltlink::TriggerMode;

constexpr int32_t kNoStart = BusPirateScope::kNoStart;

// The trigger rule as it was: a fast edge in one block, its windows
// stopping one short of the block's end.
int32_t FastEdgeSearch(const std::vector<int16_t>& s, int32_t level, uint8_t type) {
  for (size_t i = 0; i + 4 < s.size(); ++i) {
    int32_t a = s[i], b = s[i + 1], c = s[i + 2], d = s[i + 3];
    if (type == 0 && a < level && b <= level && c >= level && d > level) return int32_t(i);
    if (type == 1 && a > level && b >= level && c <= level && d < level) return int32_t(i);
  }
  return kNoStart;
}

// Three samples at the level and one beyond it, reached from the edge's
// own side: the last sample before them off the level lies on that side.
bool RestEdge(const std::vector<int16_t>& s, size_t i, int32_t level, uint8_t type) {
  if (type > 1 || s[i] != level || s[i + 1] != level || s[i + 2] != level) return false;
  if (type == 0 ? s[i + 3] <= level : s[i + 3] >= level) return false;
  for (size_t k = i; k-- > 0;)
    if (s[k] != level) return type == 0 ? s[k] < level : s[k] > level;
  return false;  // nothing known before the block
}

// The rule written the plain way, for one block of a fresh scope.
int32_t ReferenceSearch(const std::vector<int16_t>& s, int32_t level, uint8_t type) {
  for (size_t i = 0; i + 4 < s.size(); ++i) {
    std::vector<int16_t> w(s.begin() + i, s.begin() + i + 5);
    if (FastEdgeSearch(w, level, type) == 0 || RestEdge(s, i, level, type)) return int32_t(i);
  }
  return kNoStart;
}

TEST(TriggerSearch, AgreesWithPlainWindowRuleAndKeepsEveryFastEdge) {
  std::mt19937 rng(20240601);
  const int32_t levels[] = {-40000, -32769, -32768, -32767, -1, 0, 512, 32766, 32767, 32768};
  int rests = 0;
  for (int round = 0; round < 20000; ++round) {
    int32_t level = round % 3 == 0 ? levels[rng() % 10] : int32_t(rng() % 1100) - 50;
    uint8_t type = static_cast<uint8_t>(rng() % 3);
    std::vector<int16_t> s(rng() % (kMaxBlock + 1));
    // Mostly near the level so that edges are found at all positions, and
    // now and then three or more samples in a row rest on it.
    for (int16_t& v : s) {
      int32_t near = rng() % 3 == 0 ? level : level + int32_t(rng() % 7) - 3;
      v = static_cast<int16_t>(rng() % 8 == 0 ? int32_t(rng() % 65536) - 32768
                                              : std::clamp(near, -32768, 32767));
    }
    BusPirateScope scope;
    scope.triggerMode = TriggerMode::Normal;
    voltlink::StoreSlot(scope.current.triggerLevel, level);
    voltlink::StoreSlot(scope.upcoming.triggerLevel, level);
    voltlink::StoreSlot(scope.upcoming.triggerType, type);
    const int32_t found = scope.FindTrigger(s.data(), uint32_t(s.size()));
    ASSERT_EQ(found, ReferenceSearch(s, level, type))
        << "round " << round << " level " << level << " type " << int(type);
    // Where the old rule found a fast edge, the buffer starts there, unless
    // a rest on the level ended earlier in the block.
    const int32_t fast = FastEdgeSearch(s, level, type);
    if (fast != kNoStart && found != fast) {
      ASSERT_LT(found, fast) << "round " << round;
      ASSERT_TRUE(RestEdge(s, size_t(found), level, type)) << "round " << round;
    }
    rests += found != kNoStart && RestEdge(s, size_t(found), level, type);
  }
  // The rounds must have met rests on the level at all.
  EXPECT_GT(rests, 100);
}

// Sample values say where in the stream they came from: the stream is a
// sawtooth whose period exceeds any block, so within one block a value
// names exactly one stream position.
constexpr uint32_t kPeriod = 1000;

// Follows a session from outside, as the host sees it, and checks each
// block's events against what the host was entitled to.
class SessionChecker {
 public:
  explicit SessionChecker(AssemblyHarness& h) : h_(h) {}

  void HostRun(uint8_t flag) {
    h_.scope().Run(flag);
    if (flag == 0) {
      if (open_) stopped_ = true;
      armed_ = false;
      expectNext_ = kNone;
      freshStart_ = true;
    }
  }
  void HostManualTrigger() {
    h_.scope().ManualTrigger();
    armed_ = true;
  }

  void FeedAndCheck(uint32_t n) {
    BusPirateScope& s = h_.scope();
    const TriggerMode mode = s.triggerMode;
    const bool running = s.running != 0;
    const bool waiting = !open_;
    const bool armedAtStart = armed_;
    std::vector<int16_t> block = Sawtooth(streamAt_, n, kPeriod);
    const int32_t level = LoadSlot(s.upcoming.triggerLevel);
    const uint8_t type = LoadSlot(s.upcoming.triggerType);
    // After a stop no buffer begins with a sample from before it.
    if (freshStart_) startableFrom_ = std::max(startableFrom_, streamAt_);
    freshStart_ = false;

    size_t first = h_.events().size();
    h_.Feed(block);
    bool sawData = false;
    for (size_t k = first; k < h_.events().size(); ++k) {
      const Event& e = h_.events()[k];
      if (e.kind == Event::kTrigger) {
        OnTrigger(e, running, armedAtStart);
        continue;
      }
      uint64_t at = Position(e.samples.front(), n);
      if (waiting && !sawData) CheckStart(at, mode, armedAtStart, block, n, level, type);
      sawData = true;
      OnRun(e, at, n, mode, running);
    }
    if (h_.badRun()) ADD_FAILURE() << Where() << "run outside the block";
    // A stopped scope keeps no sample for a later buffer to begin with.
    if (!s.running) startableFrom_ = streamAt_ + n;
    streamAt_ += n;
  }

  void Finish() {
    if (open_) CloseBuffer(/*atEnd=*/true);
  }

  uint32_t buffers() const { return buffers_; }

 private:
  static constexpr uint64_t kNone = UINT64_MAX;
  static constexpr int64_t kNoEdge = INT64_MIN;

  std::string Where() const { return "block " + std::to_string(h_.blocksFed()) + ": "; }

  // A sample of this block, or one of the last few of the block before (a
  // buffer's lead).
  uint64_t Position(int16_t value, uint32_t n) const {
    uint64_t offset = (uint64_t(value) + kPeriod - streamAt_ % kPeriod) % kPeriod;
    const uint64_t back = kPeriod - offset;
    if (offset < n) return streamAt_ + offset;
    if (back <= voltlink::kEdgeSamples && back <= streamAt_) return streamAt_ - back;
    ADD_FAILURE() << Where() << "sample " << value << " is not from this block";
    return streamAt_ + offset;
  }

  // The first edge a search of this block finds, relative to its start: a
  // window beginning in the samples before it that no buffer has taken,
  // else the block's own (whose first window wins over one that began a
  // sample before it, as a fast edge always started there).
  int64_t ExpectedEdge(const std::vector<int16_t>& block, uint32_t n, int32_t level,
                       uint8_t type) const {
    const int32_t own = FastEdgeSearch(block, level, type);
    const uint64_t from = std::max(startableFrom_, streamAt_ >= 4 ? streamAt_ - 4 : 0);
    for (uint64_t p = from; p < streamAt_ && p + 4 < streamAt_ + n; ++p) {
      // A window and the sample after it, which FastEdgeSearch asks for.
      std::vector<int16_t> w = Sawtooth(p, 5, kPeriod);
      if (FastEdgeSearch(w, level, type) != 0) continue;
      if (p + 1 == streamAt_ && own == 0) return 0;
      return int64_t(p) - int64_t(streamAt_);
    }
    return own == kNoStart ? kNoEdge : own;
  }

  void OnTrigger(const Event& e, bool running, bool armedAtStart) {
    if (open_) CloseBuffer(false);
    // A stopped scope announces a buffer only for a manual trigger not yet
    // used up, and only one buffer per trigger.
    if (!running && !(armedAtStart && armed_))
      ADD_FAILURE() << Where() << "buffer announced while stopped without a manual trigger";
    open_ = true;
    stopped_ = false;
    size_ = e.bufferSize;
    got_ = 0;
    ++buffers_;
  }

  // The first sample of a buffer begun in a block that started out waiting.
  void CheckStart(uint64_t at, TriggerMode mode, bool armed, const std::vector<int16_t>& block,
                  uint32_t n, int32_t level, uint8_t type) {
    const int64_t index = int64_t(at) - int64_t(streamAt_);
    if (armed || mode == TriggerMode::FreeRun) {
      EXPECT_EQ(index, 0) << Where() << "forced or free-run start not at the block's start";
    } else if (mode == TriggerMode::Auto) {
      const int64_t edge = ExpectedEdge(block, n, level, type);
      EXPECT_TRUE(index == edge || index == 0) << Where() << "auto start at " << index;
    } else {
      EXPECT_EQ(index, ExpectedEdge(block, n, level, type)) << Where() << "not at the edge";
    }
  }

  void OnRun(const Event& e, uint64_t at, uint32_t n, TriggerMode mode, bool running) {
    if (!open_) {
      ADD_FAILURE() << Where() << "data for no buffer";
      return;
    }
    if (at >= streamAt_ && e.samples.size() > n)
      ADD_FAILURE() << Where() << "run longer than the block";
    if (at < streamAt_ && at + e.samples.size() != streamAt_)
      ADD_FAILURE() << Where() << "a lead that does not end where the block begins";
    if (lastDelivered_ != kNone && at <= lastDelivered_)
      ADD_FAILURE() << Where() << "sample " << at << " delivered again";
    if (got_ > 0 && at != bufferEnd_) ADD_FAILURE() << Where() << "gap inside a buffer at " << at;
    if (got_ == 0 && expectNext_ != kNone && at != expectNext_)
      ADD_FAILURE() << Where() << "free-run buffer starts at " << at << ", not " << expectNext_;
    expectNext_ = kNone;
    for (size_t i = 0; i < e.samples.size(); ++i)
      if (Position(e.samples[i], n) != at + i) {
        ADD_FAILURE() << Where() << "run is not a contiguous piece of the stream";
        break;
      }
    got_ += uint32_t(e.samples.size());
    bufferEnd_ = at + e.samples.size();
    lastDelivered_ = bufferEnd_ - 1;
    startableFrom_ = bufferEnd_;
    if (got_ > size_) ADD_FAILURE() << Where() << "buffer got " << got_ << " of " << size_;
    if (got_ == size_) {
      open_ = false;
      armed_ = false;
      // A running free-run scope goes straight on with the next sample.
      if (mode == TriggerMode::FreeRun && running) expectNext_ = bufferEnd_;
    }
  }

  void CloseBuffer(bool atEnd) {
    if (got_ < size_ && !stopped_ && !atEnd)
      ADD_FAILURE() << Where() << "buffer ended with " << got_ << " of " << size_
                    << " samples, not stopped by the host";
    open_ = false;
  }

  AssemblyHarness& h_;
  uint64_t streamAt_ = 0;
  bool open_ = false;     // announced and not yet full
  bool stopped_ = false;  // the host stopped the open buffer
  bool armed_ = false;    // a manual trigger not used up yet
  uint32_t size_ = 0;
  uint32_t got_ = 0;
  uint32_t buffers_ = 0;
  uint64_t bufferEnd_ = 0;
  uint64_t lastDelivered_ = kNone;
  uint64_t expectNext_ = kNone;
  uint64_t startableFrom_ = 0;  // the first sample a buffer may begin with
  bool freshStart_ = false;     // the host stopped the scope since the last block
};

void RandomHostCall(std::mt19937& rng, SessionChecker& checker, BusPirateScope& scope) {
  switch (rng() % 7) {
    case 0: checker.HostRun(rng() % 3 == 0 ? 0 : 1); break;
    case 1: checker.HostManualTrigger(); break;
    case 2: scope.SetTriggerMode(voltlink::TriggerModeForHostIndex(rng() % 4)); break;
    case 3: scope.SetTriggerLevel(int32_t(rng() % 1100) - 50); break;
    case 4: scope.SetTriggerType(voltlink::TriggerEdgeForHostIndex(rng() % 2)); break;
    default: scope.SetBufferSize(voltlink::kBufferSizes[rng() % 3]); break;
  }
}

uint32_t RandomBlock(std::mt19937& rng) {
  switch (rng() % 4) {
    case 0: return kMaxBlock;
    case 1: return 1 + rng() % 8;
    default: return 1 + rng() % kMaxBlock;
  }
}

TEST(AssemblyProperties, RandomSessionsKeepEveryRule) {
  uint32_t buffers = 0;
  for (uint32_t seed = 1; seed <= 150; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    ScopeSetup setup;
    setup.mode = voltlink::TriggerModeForHostIndex(rng() % 4);
    AssemblyHarness h(setup);
    SessionChecker checker(h);
    for (int block = 0; block < 600 && !testing::Test::HasFailure(); ++block) {
      if (rng() % 16 == 0) RandomHostCall(rng, checker, h.scope());
      checker.FeedAndCheck(RandomBlock(rng));
    }
    checker.Finish();
    buffers += checker.buffers();
    if (testing::Test::HasFailure()) break;
  }
  // The sessions must have exercised the assembly at all.
  EXPECT_GT(buffers, 1000u);
}

// Free-run while running: the host sees the stream itself, cut into buffers
// of the size in force at each start, whatever the block sizes and whatever
// else the host changes meanwhile.
TEST(AssemblyProperties, FreeRunDeliversTheStreamWithoutGapOrRepeat) {
  for (uint32_t seed = 1; seed <= 100; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    ScopeSetup setup;
    setup.mode = TriggerMode::FreeRun;
    AssemblyHarness h(setup);
    const uint32_t period = 30000;  // unique values over any buffer
    uint64_t at = 0;
    for (int block = 0; block < 400; ++block) {
      switch (rng() % 24) {
        case 0: h.scope().SetBufferSize(voltlink::kBufferSizes[rng() % 3]); break;
        case 1: h.scope().ManualTrigger(); break;
        case 2: h.scope().SetTriggerLevel(int32_t(rng() % 1024)); break;
        case 3: h.scope().SetTriggerType(voltlink::TriggerEdgeForHostIndex(rng() % 2)); break;
        default: break;
      }
      uint32_t n = RandomBlock(rng);
      h.Feed(Sawtooth(at, n, period));
      at += n;
    }
    ASSERT_FALSE(h.badRun());
    EXPECT_EQ(h.AllData(), Sawtooth(0, uint32_t(at), period));
    // One trigger per buffer, each buffer exactly its size (the last may
    // still be filling).
    std::vector<uint32_t> sizes, got;
    for (const Event& e : h.events()) {
      if (e.kind == Event::kTrigger) {
        sizes.push_back(e.bufferSize);
        got.push_back(0);
      } else {
        ASSERT_FALSE(got.empty());
        got.back() += uint32_t(e.samples.size());
      }
    }
    ASSERT_FALSE(sizes.empty());
    for (size_t b = 0; b + 1 < sizes.size(); ++b) ASSERT_EQ(got[b], sizes[b]) << "buffer " << b;
    EXPECT_LT(got.back(), sizes.back());
  }
}

}  // namespace
}  // namespace acquisition_test
