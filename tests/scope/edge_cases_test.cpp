// Buffer assembly case by case: blocks and host calls in, the sequence of
// trigger calls and data runs out.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "assembly_harness.h"
#include "scope/param_slots.h"

namespace acquisition_test {
namespace {

using voltlink::BusPirateScope;
using voltlink::TriggerMode;

// One action on the harness. Feeds and host calls share this type, so a case's list fixes exactly
// how they interleave, all on one thread.
struct Step {
  std::function<void(AssemblyHarness&)> apply;
};

// The block is captured by value because the step runs long after this call has returned. With
// times at 3 the same samples go in as three separate blocks and leave three separators in the
// trace.
Step Feed(std::vector<int16_t> block, int times = 1) {
  return {[block, times](AssemblyHarness& h) {
    for (int i = 0; i < times; ++i) h.Feed(block);
  }};
}

// Adds no separator of its own, since only fed blocks do; an event recorded during the action
// would show in the next block's part of the trace. An expectation inside an action is checked at
// just that point in the sequence.
Step Host(std::function<void(BusPirateScope&)> action) {
  return {[action](AssemblyHarness& h) { action(h.scope()); }};
}

// A rising edge through 512 at the block's first sample, then 600s.
std::vector<int16_t> EdgeBlock() { return WithWindow(512, 600, 0, {500, 505, 520, 530}); }
// Below the default level of 512 throughout, so these blocks fill a buffer or let time pass
// without offering a rising edge.
std::vector<int16_t> Zeros(uint32_t n = 512) { return Flat(n, 0); }

// The steps run in order on a harness built from setup, and the trace is compared as a whole, so a
// run that is split differently or comes one block late fails the case even if the samples are
// right.
struct Case {
  const char* name;
  ScopeSetup setup;
  std::vector<Step> steps;
  // The runs of a completed buffer add up to its size. In "T D412 | D512 | D100 |" the edge lies
  // at sample 100 of a 512-sample block, and 412 + 512 + 100 = 1024.
  std::string trace;
  // The first sample delivered in the whole case, checked only when given. Where an edge spans two
  // blocks it shows that the buffer opens with the earlier block's samples: 500 from the end of
  // the first block, not 520 from the start of the second.
  std::optional<int16_t> firstSample = std::nullopt;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Leaves the other defaults in place: rising edges, level 512 and buffers of 1024 samples, which
// take two full blocks of 512. With running at 0 the scope starts stopped and the case has to
// start it or trigger it by hand.
ScopeSetup Mode(TriggerMode mode, uint8_t running = 1) {
  ScopeSetup s;
  s.mode = mode;
  s.running = running;
  return s;
}
// The harness returns early on this flag, so the other members of the setup have no effect.
// Buffers of 4096 put the auto timeout at 3 * 4096 = 12288 samples, which is why the 24th block of
// 512 is the one that triggers.
ScopeSetup AsConstructed() {
  ScopeSetup s;
  s.asConstructed = true;
  return s;
}
// `n` blocks that deliver nothing.
std::string Quiet(int n) {
  std::string t;
  while (n-- > 0) t += "| ";
  // The last space stays, so that a caller can append the final block. Trace drops only its own
  // last space: Quiet(2) + "|" gives "| | |", three silent blocks.
  return t;
}
// Stays in Normal mode, where no timeout starts a buffer, so a trace of "|" means the edge was not
// taken. The level is 32 bits wide and may lie outside the sample range: 512 + 65536 would become
// 512 again if cut to 16 bits.
ScopeSetup Edge(uint8_t type, int32_t level) {
  ScopeSetup s;
  s.type = type;
  s.level = level;
  return s;
}

// The search looks at windows of four samples. The first must lie strictly on one side of the
// level and the fourth strictly on the other, while the two between may touch it; if the window
// opens on the level, the side the signal came from counts instead. A window is examined only once
// a fifth sample follows it, so in a block of 512 the last one starts at 507 and gives D5, while
// one at 508 waits for the next block. The auto timeout of three 1024-sample buffers is 3072
// samples, or six blocks.
const Case kCases[] = {
    // Trigger search
    {"RisingThroughLevelAtFirstWindow",
     ScopeSetup{},
     {Feed({500, 505, 512, 520, 530})},
     "T D5 |",
     500},
    {"CrossingInLastFourSamplesIsNotExamined",
     ScopeSetup{},
     {Feed({0, 0, 0, 0, 500, 505, 520, 530})},
     "|"},
    {"OneMoreSampleBringsThatWindowIn",
     ScopeSetup{},
     {Feed({0, 0, 0, 0, 500, 505, 520, 530, 600})},
     "T D5 |",
     500},
    {"FourSamplesAreNoWindow", ScopeSetup{}, {Feed({500, 505, 520, 530})}, "|"},
    {"SamplesOnTheLevelDoNotTrigger", ScopeSetup{}, {Feed(Flat(64, 512))}, "|"},
    {"InnerSamplesMayLieOnTheLevel", ScopeSetup{}, {Feed({511, 512, 512, 513, 0})}, "T D5 |", 511},
    {"OuterSampleOnTheLevelDoesNotTrigger", ScopeSetup{}, {Feed({512, 512, 512, 513, 0})}, "|"},
    {"FallingThroughLevel", Edge(1, 512), {Feed({530, 520, 512, 505, 500})}, "T D5 |", 530},
    {"RisingSearchIgnoresFallingEdge", Edge(0, 512), {Feed({530, 520, 512, 505, 500})}, "|"},
    {"FirstOfTwoEdgesWins",
     ScopeSetup{},
     {Feed(WithWindow(512, 0, 100, {500, 505, 520, 530, 0, 0, 0, 0, 0,   0,   0,   0,
                                    0,   0,   0,   0,   0, 0, 0, 0, 400, 505, 520, 530}))},
     "T D412 |",
     500},
    {"EdgeInLastExaminedWindow",
     ScopeSetup{},
     {Feed(WithWindow(512, 0, 507, {500, 505, 520, 530}))},
     "T D5 |",
     500},
    {"EdgeEndingAtLastSampleIsNotExamined",
     ScopeSetup{},
     {Feed(WithWindow(512, 0, 508, {500, 505, 520, 530}))},
     "|"},
    {"LevelAtSampleMaximumIsNeverCrossed",
     Edge(0, 32767),
     {Feed({32766, 32767, 32767, 32767, 0})},
     "|"},
    {"LevelJustAboveSampleMinimum",
     Edge(0, -32767),
     {Feed({-32768, -32767, -32767, -32766, 0})},
     "T D5 |",
     -32768},
    // Each block crosses the level's 16-bit wrap (40000 - 65536 and so on), so
    // a level cut to 16 bits would trigger here.
    {"LevelBeyondSampleRangeRising",
     Edge(0, 40000),
     {Feed({-30000, -25536, -25536, -20000, 0})},
     "|"},
    {"LevelBeyondSampleRangeFalling",
     Edge(1, -40000),
     {Feed({30000, 25536, 25536, 20000, 0})},
     "|"},
    {"LevelAWholeWrapAboveAnEdge", Edge(0, 512 + 65536), {Feed({500, 505, 520, 530, 0})}, "|"},
    {"UnknownTriggerTypeMatchesNothing", Edge(2, 512), {Feed(EdgeBlock())}, "|"},

    // Windows that span two blocks: examined once the next block brings the
    // sample after them; the buffer opens with the earlier block's samples.
    {"CrossingInLastFourSamplesStartsWithTheNextBlock",
     ScopeSetup{},
     {Feed({0, 0, 0, 0, 500, 505, 520, 530}), Feed(Flat(512, 600))},
     "| T D4 D512 |",
     500},
    {"CrossingSplitBetweenBlocks",
     ScopeSetup{},
     {Feed({0, 0, 0, 0, 0, 500, 505}), Feed(WithWindow(512, 600, 0, {520, 530}))},
     "| T D2 D512 |",
     500},
    {"SplitCrossingAfterAFullBufferBeginsWithTheUndeliveredRest",
     ScopeSetup{},
     {Feed(WithWindow(512, 600, 100, {500, 505, 520, 530})), Feed(Zeros()),
      Feed(WithWindow(512, 0, 510, {500, 505})), Feed(WithWindow(512, 600, 0, {520, 530}))},
     "T D412 | D512 | D100 | T D2 D512 |",
     500},
    {"TheLastSamplesOfABufferBeginNoOther",
     ScopeSetup{},
     {Feed(EdgeBlock()), Feed(WithWindow(512, 0, 510, {500, 505})),
      Feed(WithWindow(512, 600, 0, {520, 530}))},
     "T D512 | D512 | |"},
    {"StopForgetsTheSamplesBeforeIt",
     ScopeSetup{},
     {Feed(WithWindow(8, 0, 6, {500, 505})), Host([](BusPirateScope& s) { s.Run(0); }),
      Host([](BusPirateScope& s) { s.Run(1); }), Feed(WithWindow(512, 600, 0, {520, 530}))},
     "| |"},
    {"SingleModeForgetsTheSamplesBeforeTheNextRun",
     Mode(TriggerMode::Single),
     {Feed(WithWindow(512, 600, 100, {500, 505, 520, 530})), Feed(Zeros()),
      Feed(WithWindow(512, 0, 510, {500, 505})), Host([](BusPirateScope& s) { s.Run(1); }),
      Feed(WithWindow(512, 600, 0, {520, 530}))},
     "T D412 | D512 | D100 | |"},
    {"BlocksDroppedWhileStoppedBeginNoBuffer",
     Mode(TriggerMode::Normal, 0),
     {Feed(WithWindow(8, 0, 6, {500, 505})), Host([](BusPirateScope& s) { s.Run(1); }),
      Feed(WithWindow(512, 600, 0, {520, 530}))},
     "| |"},
    // A rest begun in one block and left in the next: the side it came from
    // is the earlier block's.
    {"RestFromBelowAcrossBlocks",
     ScopeSetup{},
     {Feed(WithWindow(512, 500, 506, Flat(6, 512))),
      Feed(WithWindow(512, 512, 40, Flat(472, 530)))},
     "| T D475 |",
     512},
    // 550 lay above the level of 600 and lies below the new level, 512: the
    // side kept for the old level says nothing of the new one, and the tail
    // (all at 512) does not reach back to it.
    {"ALevelChangeForgetsTheSideKeptForTheOldLevel",
     Edge(0, 600),
     {Feed(WithWindow(512, 700, 507, {550, 512, 512, 512, 512})),
      Host([](BusPirateScope& s) { s.SetTriggerLevel(512); }),
      Feed(WithWindow(512, 530, 0, {512, 512, 512}))},
     "| |"},

    // Auto mode
    {"AutoStartsAfterThreeBufferLengthsAndCountsAgain",
     Mode(TriggerMode::Auto),
     {Feed(Zeros(), 13)},
     "| | | | | T D512 | D512 | | | | | | T D512 |",
     0},
    {"AutoEdgeRestartsTheCount",
     Mode(TriggerMode::Auto),
     {Feed(Zeros(), 4), Feed(EdgeBlock()), Feed(Zeros(), 7)},
     "| | | | T D512 | D512 | | | | | | T D512 |",
     500},
    {"SelectingAutoAgainRestartsTheCount",
     Mode(TriggerMode::Auto),
     {Feed(Zeros(), 5), Host([](BusPirateScope& s) { s.SetTriggerMode(TriggerMode::Auto); }),
      Feed(Zeros(), 6)},
     "| | | | | | | | | | T D512 |"},
    {"SelectingNormalEndsTheTimeout",
     Mode(TriggerMode::Auto),
     {Feed(Zeros(), 5), Host([](BusPirateScope& s) { s.SetTriggerMode(TriggerMode::Normal); }),
      Feed(Zeros(), 8)},
     Quiet(12) + "|"},

    // As constructed: stopped; once running, auto mode on rising edges
    // through level 0 (the auto timeout after three buffer lengths), buffers
    // of 4096 samples.
    {"AsConstructedTheScopeIsStopped", AsConstructed(), {Feed(EdgeBlock())}, "|"},
    {"AsConstructedRisingEdgesThroughZeroStartBuffersOf4096",
     AsConstructed(),
     {Host([](BusPirateScope& s) { s.Run(1); }), Feed(WithWindow(512, 600, 0, {-10, -5, 3, 10})),
      Feed(Zeros(), 8)},
     "T D512 | D512 | D512 | D512 | D512 | D512 | D512 | D512 | |",
     -10},
    {"AsConstructedTheAutoTimeoutStartsABuffer",
     AsConstructed(),
     {Host([](BusPirateScope& s) { s.Run(1); }), Feed(Zeros(), 24)},
     Quiet(23) + "T D512 |"},

    // Single mode
    {"SingleStopsAfterOneBufferUntilRun",
     Mode(TriggerMode::Single),
     {Feed(EdgeBlock(), 2), Host([](BusPirateScope& s) { EXPECT_EQ(s.running, 0); }),
      Feed(EdgeBlock(), 2), Host([](BusPirateScope& s) { s.Run(1); }), Feed(EdgeBlock())},
     "T D512 | D512 | | | T D512 |"},

    // Free-run mode
    {"FreeRunSplitsABlockBetweenBuffers",
     Mode(TriggerMode::FreeRun),
     {Feed(Zeros(256)), Feed(Zeros(), 2)},
     "T D256 | D512 | D256 T D256 |"},
    {"FreeRunBufferEndingAtBlockEndIsAnnouncedOnce",
     Mode(TriggerMode::FreeRun),
     {Feed(Zeros(), 5)},
     "T D512 | D512 T | D512 | D512 T | D512 |"},
    {"FreeRunStartsAtFirstSample",
     Mode(TriggerMode::FreeRun),
     {Feed(EdgeBlock())},
     "T D512 |",
     500},

    // Manual trigger
    {"ManualTriggerWhileStoppedStartsAtNextBlock",
     Mode(TriggerMode::Normal, 0),
     {Feed(Zeros()), Host([](BusPirateScope& s) { s.ManualTrigger(); }), Feed(Zeros(), 3)},
     "| T D512 | D512 | |"},
    {"ManualTriggerDuringFillIsUsedUpByThatBuffer",
     Mode(TriggerMode::Normal),
     {Feed(EdgeBlock()), Host([](BusPirateScope& s) { s.ManualTrigger(); }), Feed(Zeros(), 3)},
     "T D512 | D512 | | |"},
    {"FreeRunStoppedManualTriggerBlocksOf512",
     Mode(TriggerMode::FreeRun, 0),
     {Host([](BusPirateScope& s) { s.ManualTrigger(); }), Feed(Zeros(), 4)},
     "T D512 | D512 | | |"},
    {"FreeRunStoppedManualTriggerBlocksOf500",
     Mode(TriggerMode::FreeRun, 0),
     {Host([](BusPirateScope& s) { s.ManualTrigger(); }), Feed(Zeros(500), 4)},
     "T D500 | D500 | D24 | |"},
    {"FreeRunManualTriggerWhileRunningChangesNothing",
     Mode(TriggerMode::FreeRun),
     {Feed(Zeros(500)), Host([](BusPirateScope& s) { s.ManualTrigger(); }), Feed(Zeros(500), 3)},
     "T D500 | D500 | D24 T D476 | D500 |"},

    // Run state and parameters
    {"StoppedScopeDropsBlocks", Mode(TriggerMode::Normal, 0), {Feed(EdgeBlock(), 2)}, "| |"},
    {"StopMidBufferDropsItAndSearchesAfresh",
     Mode(TriggerMode::Normal),
     {Feed(EdgeBlock()), Host([](BusPirateScope& s) { s.Run(0); }),
      Host([](BusPirateScope& s) { s.Run(1); }), Feed(Zeros()), Feed(EdgeBlock())},
     "T D512 | | T D512 |"},
    {"FreeRunStopAfterAnnouncementStartsAfresh",
     Mode(TriggerMode::FreeRun),
     {Feed(Zeros(), 2), Host([](BusPirateScope& s) { s.Run(0); }),
      Host([](BusPirateScope& s) { s.Run(1); }), Feed(Zeros())},
     "T D512 | D512 T | T D512 |"},
    {"BufferSizeChangeWaitsForNextBuffer",
     Mode(TriggerMode::Normal),
     {Feed(EdgeBlock()), Host([](BusPirateScope& s) { s.SetBufferSize(2048); }),
      Feed(EdgeBlock(), 6)},
     "T D512 | D512 | T D512 | D512 | D512 | D512 | T D512 |"},
    {"FreeRunBufferSizeChangeWaitsForBoundary",
     Mode(TriggerMode::FreeRun),
     {Feed(Zeros()), Host([](BusPirateScope& s) { s.SetBufferSize(2048); }), Feed(Zeros(), 5)},
     "T D512 | D512 T | D512 | D512 | D512 | D512 T |"},
    {"LevelChangeWaitsForNextBuffer",
     Mode(TriggerMode::Normal),
     {Feed(EdgeBlock()), Host([](BusPirateScope& s) { s.SetTriggerLevel(700); }),
      Host([](BusPirateScope& s) { EXPECT_EQ(voltlink::LoadSlot(s.current.triggerLevel), 512); }),
      Feed(EdgeBlock(), 2)},
     "T D512 | D512 | |"},
    {"ModeChangeTakesEffectAtOnce",
     Mode(TriggerMode::Normal),
     {Feed(EdgeBlock()), Host([](BusPirateScope& s) { s.SetTriggerMode(TriggerMode::FreeRun); }),
      Feed(Zeros(500), 2)},
     "T D512 | D500 | D12 T D488 |"},
};

// Holds no state: each test body builds its own harness, so nothing carries over from one case to
// the next.
class Assembly : public testing::TestWithParam<Case> {};

TEST_P(Assembly, DeliversExpectedTrace) {
  const Case& c = GetParam();
  // Being local, it is destroyed when the test body ends, also after a failed ASSERT, which frees
  // the active slot for the next case.
  AssemblyHarness h(c.setup);
  for (const Step& step : c.steps) step.apply(h);
  EXPECT_EQ(h.Trace(), c.trace);
  // The harness leaves a bad run out of its events, so the trace alone would show only a missing
  // run and not the reason.
  EXPECT_FALSE(h.badRun());
  if (c.firstSample) {
    std::vector<int16_t> data = h.AllData();
    // Ends the test here if nothing was delivered, as front() on an empty vector is undefined.
    ASSERT_FALSE(data.empty());
    EXPECT_EQ(data.front(), *c.firstSample);
  }
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Assembly, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// The leftover samples of a block go on as the next free-run buffer's start
// in stream order, although they were moved within the block.
TEST(FreeRunLeftover, ContinuesInStreamOrder) {
  AssemblyHarness h(Mode(TriggerMode::FreeRun));
  // The period of 30000 is longer than the stream, so each value is its own stream position and a
  // gap, a repeat or a swap would show in the comparison.
  for (uint64_t at = 0; at < 1500; at += 500) h.Feed(Sawtooth(at, 500, 30000));
  EXPECT_EQ(h.AllData(), Sawtooth(0, 1500, 30000));
  // The first buffer ends 24 samples into the third block, as 500 + 500 + 24 = 1024, and the other
  // 476 open the second.
  EXPECT_EQ(h.Trace(), "T D500 | D500 | D24 T D476 |");
}

// One manual trigger on a stopped scope: exactly one whole buffer, made of
// the samples that follow it, and nothing after, whatever the mode and the
// block size. The sawtooth crosses the level often, so edges are there to
// be (wrongly) taken.
struct StoppedCase {
  TriggerMode mode;
  // From 1 to kMaxBlock: Feed throws above that, and at 0 the feeding loop would not advance.
  uint32_t blockSize;
};

class StoppedManualTrigger : public testing::TestWithParam<StoppedCase> {};

TEST_P(StoppedManualTrigger, DeliversExactlyOneBuffer) {
  const StoppedCase c = GetParam();
  AssemblyHarness h(Mode(c.mode, 0));
  // Fed while the scope is stopped and before the trigger, so none of these samples may turn up in
  // the buffer. The stream then starts again at 0, which gives the comparison below a known first
  // sample.
  h.Feed(Sawtooth(0, c.blockSize, 1000));
  EXPECT_TRUE(h.events().empty());
  h.scope().ManualTrigger();
  // At least 5000 samples go in, more than four buffers of 1024, so a second buffer would have
  // ample room to begin and be noticed.
  for (uint64_t at = 0; at < 5000; at += c.blockSize) h.Feed(Sawtooth(at, c.blockSize, 1000));

  ASSERT_FALSE(h.events().empty());
  EXPECT_EQ(h.events().front().kind, Event::kTrigger);
  size_t triggers = 0;
  // The comparison adds 0 or 1, so this counts the trigger calls.
  for (const Event& e : h.events()) triggers += e.kind == Event::kTrigger;
  EXPECT_EQ(triggers, 1u);
  // The buffer is longer than the sawtooth's period: 0 to 999, then 0 to 23. Equality also fixes
  // the length, so one sample too many or too few fails.
  EXPECT_EQ(h.AllData(), Sawtooth(0, 1024, 1000));
  // The request must be used up by the buffer it started, or it would still be waiting when later
  // blocks arrive.
  EXPECT_EQ(h.scope().forceTrigger, 0);
  EXPECT_FALSE(h.badRun());
}

// The block sizes meet the buffer's end in different ways. Blocks of 512, 256 and 1 end together
// with it, blocks of 500 pass it 24 samples into the third, and blocks of 333 pass it 25 samples
// into the fourth, as 3 * 333 = 999. A block of 1 is also shorter than an edge window.
INSTANTIATE_TEST_SUITE_P(
    ModesAndBlocks, StoppedManualTrigger,
    testing::Values(StoppedCase{TriggerMode::Single, 512}, StoppedCase{TriggerMode::Normal, 512},
                    StoppedCase{TriggerMode::Auto, 512}, StoppedCase{TriggerMode::FreeRun, 512},
                    StoppedCase{TriggerMode::FreeRun, 500}, StoppedCase{TriggerMode::FreeRun, 256},
                    StoppedCase{TriggerMode::FreeRun, 1}, StoppedCase{TriggerMode::Normal, 500},
                    StoppedCase{TriggerMode::Auto, 333}),
    [](const testing::TestParamInfo<StoppedCase>& info) {
      // FreeRun, Normal and Auto each appear with more than one block size, so the name needs both
      // numbers to be unique.
      return "Mode" + std::to_string(voltlink::ToByte(info.param.mode)) + "Block" +
             std::to_string(info.param.blockSize);
    });

}  // namespace
}  // namespace acquisition_test
