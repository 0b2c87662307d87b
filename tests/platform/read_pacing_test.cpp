// The serial read's pacing rule on a simulated clock and driver: what a
// read costs in looks, takes and waits, and when it ends, for the streams
// the plug-in meets (a device at the line rate, an adapter's burst, a line
// that stops, a quiet line). Both ports follow this rule; their own tests
// show they carry it out on a real pty and under Wine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/read_pacing.h"
#include "session/port_timeouts.h"

namespace {

using platform::os::kForever;
using platform::os::PaceStep;
using platform::os::ReadPacer;

constexpr uint32_t kLineRate = 11520;  // 115200 baud 8N1
constexpr const platform::SerialTimeouts& kPluginTimeouts = voltlink::session::kBitbangTimeouts;

// What the driver has been handed by when: (ms, bytes) in time order.
struct Arrival {
  uint64_t ms;
  uint32_t bytes;
};
using Schedule = std::vector<Arrival>;

// A device streaming at the line rate, handed over in chunks every `chunkMs`.
Schedule Stream(uint64_t fromMs, uint64_t forMs, uint64_t chunkMs = 5) {
  Schedule s;
  uint64_t sent = 0;
  for (uint64_t t = fromMs + chunkMs; t <= fromMs + forMs; t += chunkMs) {
    uint64_t due = (t - fromMs) * kLineRate / 1000;
    s.push_back({t, static_cast<uint32_t>(due - sent)});
    sent = due;
  }
  return s;
}

struct ReadSeen {
  uint32_t got = 0;
  uint64_t startMs = 0, endMs = 0;
  int looks = 0, takes = 0, sleeps = 0, byteWaits = 0;
};

// Plays the driver and the clock for a pacer, as a port's Read does.
class Driver {
 public:
  Driver(Schedule schedule, uint32_t rate = kLineRate, bool waitTakesByte = false,
         platform::SerialTimeouts timeouts = kPluginTimeouts)
      : schedule_(std::move(schedule)), waitTakesByte_(waitTakesByte) {
    pacer_.SetLineRate(rate);
    pacer_.SetTimeouts(timeouts);
  }

  ReadSeen Read(uint32_t length) {
    ReadSeen r;
    r.startMs = now_;
    PaceStep step = pacer_.Begin(length, now_);
    for (int guard = 0; guard < 100000; ++guard) {
      switch (step.kind) {
        case PaceStep::Look:
          ++r.looks;
          step = pacer_.Looked(Queued(), now_);
          break;
        case PaceStep::Take:
          ++r.takes;
          EXPECT_LE(step.bytes, Queued()) << "a take asks for more than is queued";
          taken_ += step.bytes;
          step = pacer_.Took(step.bytes, now_);
          break;
        case PaceStep::Sleep:
          ++r.sleeps;
          now_ += step.ms;
          step = pacer_.Slept(now_);
          break;
        case PaceStep::WaitForByte: {
          ++r.byteWaits;
          uint64_t next = NextByteMs();
          bool ready = next != kNone && (step.ms == kForever || next <= now_ + step.ms);
          EXPECT_TRUE(ready || step.ms != kForever) << "a wait without end on a quiet line";
          now_ = ready ? std::max(now_, next) : now_ + step.ms;
          uint32_t took = ready && waitTakesByte_ ? 1 : 0;
          taken_ += took;
          step = pacer_.WaitEnded(ready, took, now_);
          break;
        }
        case PaceStep::Done:
          r.got = pacer_.Got();
          r.endMs = now_;
          maxLeft_ = std::max(maxLeft_, Queued());
          return r;
      }
    }
    ADD_FAILURE() << "the read never ended";
    return r;
  }

  uint64_t now() const { return now_; }
  void Advance(uint64_t ms) { now_ += ms; }
  uint64_t taken() const { return taken_; }
  uint32_t maxLeftQueued() const { return maxLeft_; }

 private:
  static constexpr uint64_t kNone = UINT64_MAX;
  uint32_t Queued() const {
    uint64_t arrived = 0;
    for (const Arrival& a : schedule_)
      if (a.ms <= now_) arrived += a.bytes;
    return static_cast<uint32_t>(arrived - taken_);
  }
  // When the queue next holds a byte: now if it does, else the next arrival.
  uint64_t NextByteMs() const {
    if (Queued() > 0) return now_;
    for (const Arrival& a : schedule_)
      if (a.ms > now_ && a.bytes > 0) return a.ms;
    return kNone;
  }

  ReadPacer pacer_;
  Schedule schedule_;
  bool waitTakesByte_;
  uint64_t now_ = 0;
  uint64_t taken_ = 0;
  uint32_t maxLeft_ = 0;
};

// Both ways a port waits for a byte: poll() leaves it queued (POSIX), a
// one-byte read takes it (Win32).
class ReadPacing : public testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(Waits, ReadPacing, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& p) {
                           return std::string(p.param ? "WaitTakesTheByte" : "WaitLeavesTheByte");
                         });

// The case the cost is about: each block of a steady stream is one sleep,
// one look and one take, its bytes come whole and in time, and what is left
// queued does not grow from block to block.
TEST_P(ReadPacing, ASteadyStreamCostsOneSleepOneLookOneTakePerBlock) {
  const int kBlocks = 100;
  Driver d(Stream(0, 12000), kLineRate, GetParam());
  for (int i = 0; i < kBlocks; ++i) {
    ReadSeen r = d.Read(1024);
    ASSERT_EQ(r.got, 1024u) << "block " << i;
    if (i < 2) continue;  // the stream is found, then the pace settles
    EXPECT_EQ(r.sleeps, 1) << "block " << i;
    EXPECT_EQ(r.looks, 1) << "block " << i;
    EXPECT_EQ(r.takes, 1) << "block " << i;
    EXPECT_EQ(r.byteWaits, 0) << "block " << i;
  }
  // The line brings a block in 88.9 ms; the reads keep up with it.
  EXPECT_LE(d.now(), kBlocks * 1024 * 1000 / kLineRate + 100);
  EXPECT_LT(d.maxLeftQueued(), 256u);
}

struct EndCase {
  const char* name;
  Schedule schedule;
  uint32_t length;
  uint32_t got;
  uint64_t endAtLeast, endAtMost;  // ms on the simulated clock
  int maxByteWaits;
};

TEST_P(ReadPacing, EachReadEndsWhenAndWithWhatTheTimeoutsSay) {
  const EndCase cases[] = {
      // Queued already: taken at once, no sleep for a block.
      {"a queued block", {{0, 3968}}, 1024, 1024, 0, 0, 0},
      // The second chunk comes during the sleep the first starts; the
      // interval counts from when it can have come in at the line rate
      // (8.7 ms in), not from the wake that found it.
      {"a line that stops", {{0, 100}, {20, 100}}, 1024, 200, 100, 125, 1},
      // Nothing at all: the total timeout, 10 ms a byte plus 40.
      {"a quiet line", {}, 1024, 0, 10280, 10280, 1},
      // Nearly all there: the short rest is waited for, not slept for.
      {"a short tail", {{0, 1000}, {3, 24}}, 1024, 1024, 3, 3, 1},
      // A burst of 32 bytes and then quiet: one interval after it.
      {"a burst", {{50, 32}}, 1024, 32, 150, 150, 2},
  };
  for (const EndCase& c : cases) {
    Driver d(c.schedule, kLineRate, GetParam());
    ReadSeen r = d.Read(c.length);
    EXPECT_EQ(r.got, c.got) << c.name;
    EXPECT_GE(r.endMs, c.endAtLeast) << c.name;
    EXPECT_LE(r.endMs, c.endAtMost) << c.name;
    EXPECT_LE(r.byteWaits, c.maxByteWaits) << c.name;
  }
}

// A burst bigger than a read is taken read after read at once; the reads
// after a full one count on the stream, and the last finds the line quiet.
TEST_P(ReadPacing, ABurstIsTakenReadAfterReadAndTheLastEndsAtTheInterval) {
  Driver d({{0, 3968}}, kLineRate, GetParam());
  for (int i = 0; i < 3; ++i) {
    ReadSeen r = d.Read(1024);
    EXPECT_EQ(r.got, 1024u);
    EXPECT_EQ(r.endMs, 0u) << "read " << i << " waited for bytes already queued";
  }
  ReadSeen last = d.Read(1024);
  EXPECT_EQ(last.got, 3968u - 3 * 1024);
  EXPECT_EQ(last.endMs, 100u);
  EXPECT_EQ(d.taken(), 3968u);
}

// A read after a pause does not sleep on the stream the last one saw.
TEST_P(ReadPacing, AReadAfterAPauseLooksFirst) {
  Schedule s = Stream(0, 200);
  s.push_back({500, 1024});
  Driver d(s, kLineRate, GetParam());
  ASSERT_EQ(d.Read(1024).got, 1024u);
  d.Advance(500 - d.now());
  ReadSeen r = d.Read(1024);
  EXPECT_EQ(r.got, 1024u);
  EXPECT_EQ(r.endMs, 500u);
  EXPECT_EQ(r.sleeps, 0);
}

// Without a line rate there is nothing to pace by: every wait is for the
// next byte, and the stream still arrives whole.
TEST_P(ReadPacing, WithoutALineRateEveryWaitIsForTheNextByte) {
  Driver d(Stream(0, 1000), 0, GetParam());
  for (int i = 0; i < 5; ++i) {
    ReadSeen r = d.Read(1024);
    EXPECT_EQ(r.got, 1024u);
    EXPECT_EQ(r.sleeps, 0);
  }
}

// A reply to a request, read without a line rate: one wait for its first
// byte, one look and one take, ending the moment it is all there; a reply
// already queued ends the wait at once.
TEST_P(ReadPacing, WithoutALineRateAReplyCostsOneWaitOneLookOneTake) {
  Driver d({{3, 126}, {10, 126}}, 0, GetParam());
  ReadSeen r = d.Read(126);
  EXPECT_EQ(r.got, 126u);
  EXPECT_EQ(r.endMs, 3u);
  EXPECT_EQ(r.byteWaits, 1);
  EXPECT_EQ(r.looks, 1);
  EXPECT_EQ(r.takes, 1);
  d.Advance(20 - d.now());
  r = d.Read(126);
  EXPECT_EQ(r.got, 126u);
  EXPECT_EQ(r.endMs, 20u);
  EXPECT_EQ(r.byteWaits + r.looks + r.takes, 3);
}

// A sleep never outlasts the read's own timeouts.
TEST_P(ReadPacing, NoSleepRunsPastTheTotalTimeout) {
  const platform::SerialTimeouts shortTotal{0, 0, 50, 0, 0};
  Driver d({{0, 10}, {30, 10}}, kLineRate, GetParam(), shortTotal);
  ReadSeen r = d.Read(1024);
  EXPECT_EQ(r.got, 20u);
  EXPECT_EQ(r.endMs, 50u);
}

}  // namespace
