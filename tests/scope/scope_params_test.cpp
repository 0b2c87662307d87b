// Acquisition parameters as the host sets them through the exports.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "hook_recorder.h"
#include "host_interface/plugin_api.h"
#include "scope/scope_device.h"

using testing::ElementsAre;
using testing_support::HookRecorder;
using voltlink::BusPirateScope;
using voltlink::TriggerMode;

namespace {

// The tests set values through the exports and read the effect on the object Instance() hands out,
// not on one built per test. A test that needs an unchanged value therefore reads it first instead
// of assuming a default.
class ScopeParams : public testing::Test {
 protected:
  void SetUp() override {
    HookRecorder::Install();
    scope = BusPirateScope::Instance();
  }
  BusPirateScope* scope = nullptr;
};

// 100 hundredths are 1024 counts, and the fraction is cut toward zero: 33 gives 337.92, so 337,
// and -1 gives -10.24, so -10, where rounding down would give -11.
struct LevelCase {
  int32_t hundredths;
  int32_t counts;
};

void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.hundredths << "->" << c.counts; }

class TriggerLevel : public ScopeParams, public testing::WithParamInterface<LevelCase> {};

TEST_P(TriggerLevel, ConvertsHundredthsToCountsTowardZero) {
  const LevelCase c = GetParam();
  // Read beforehand because the export may change only the upcoming set; the level in use must
  // stay as it was.
  int32_t currentBefore = scope->current.triggerLevel;
  EXPECT_EQ(SetTriggerLevel(c.hundredths), 0);
  EXPECT_EQ(scope->upcoming.triggerLevel, c.counts);
  EXPECT_EQ(scope->current.triggerLevel, currentBefore);
  EXPECT_THAT(HookRecorder::Logs(),
              ElementsAre("Trigger level set to " + std::to_string(c.counts)));
}

// The negative rows tell truncation from rounding down. For INT32_MAX the scaled value is about
// 2.2e10, which no int32_t holds, so the last two rows fail if the result wraps.
INSTANTIATE_TEST_SUITE_P(Table, TriggerLevel,
                         testing::Values(LevelCase{50, 512}, LevelCase{-1, -10}, LevelCase{33, 337},
                                         LevelCase{100, 1024}, LevelCase{-100, -1024},
                                         LevelCase{0, 0}, LevelCase{-33, -337},
                                         // far outside the host's range: saturates
                                         LevelCase{INT32_MAX, INT32_MAX},
                                         LevelCase{INT32_MIN, INT32_MIN}));

TEST_F(ScopeParams, TriggerModeIndexSelectsThroughTable) {
  const TriggerMode expected[4] = {TriggerMode::Auto, TriggerMode::Normal, TriggerMode::Single,
                                   TriggerMode::FreeRun};
  for (uint32_t index = 0; index < 4; ++index) {
    EXPECT_EQ(SetTriggerMode(index), 0);
    EXPECT_EQ(scope->triggerMode.load(), expected[index]) << index;
  }
  // The table ends at index 3. The mode expected next is the one left by the last pass of the
  // loop, which shows that a rejected index changes nothing.
  EXPECT_EQ(SetTriggerMode(4), -1);
  EXPECT_EQ(scope->triggerMode.load(), TriggerMode::FreeRun);
  EXPECT_TRUE(HookRecorder::Logs().empty());
}

TEST_F(ScopeParams, TriggerSourceSetsUpcomingTypeOnly) {
  // Brings current level with upcoming, so the 0 expected in current below shows that the export
  // left it alone until the next ApplyUpcoming.
  scope->ApplyUpcoming();
  EXPECT_EQ(SetTriggerSource(0, 1), 0);
  EXPECT_EQ(scope->upcoming.triggerType, 1);
  EXPECT_EQ(scope->current.triggerType, 0);
  EXPECT_THAT(HookRecorder::Logs(), ElementsAre("Trigger type set to 1"));
  scope->ApplyUpcoming();
  EXPECT_EQ(scope->current.triggerType, 1);
  EXPECT_EQ(SetTriggerSource(0, 0), 0);
  EXPECT_EQ(scope->upcoming.triggerType, 0);
}

TEST_F(ScopeParams, TriggerSourceRejectsWithoutLogging) {
  EXPECT_EQ(SetTriggerSource(1, 0), -1);
  EXPECT_EQ(SetTriggerSource(-1, 0), -1);
  EXPECT_EQ(SetTriggerSource(0, 2), -1);
  EXPECT_TRUE(HookRecorder::Logs().empty());
  // Called directly, the method reports an unknown edge as -2, while the export answers -1 for the
  // same value.
  EXPECT_EQ(scope->SetTriggerType(static_cast<voltlink::TriggerEdge>(2)), -2);
}

TEST_F(ScopeParams, BufferSizeIndexSelectsUpcomingSize) {
  const int32_t sizes[6] = {1024, 2048, 4096, 8192, 16384, 32768};
  for (uint32_t index = 0; index < 6; ++index) {
    // Without this the lines of earlier passes would pile up and ElementsAre, which wants exactly
    // one, would fail from the second pass on.
    HookRecorder::Clear();
    EXPECT_EQ(SetBufferSize(index), 0);
    EXPECT_EQ(scope->upcoming.bufferSize, sizes[index]);
    EXPECT_THAT(HookRecorder::Logs(), ElementsAre("Buffer (upcoming) size set to " +
                                                  std::to_string(sizes[index]) + " samples."));
  }
}

TEST_F(ScopeParams, BufferSizeOutOfRangeLogsSignedIndex) {
  const int32_t before = scope->upcoming.bufferSize;
  EXPECT_EQ(SetBufferSize(6), -1);
  // All 32 bits set read as a signed number are -1, which is what the log line shows.
  EXPECT_EQ(SetBufferSize(4294967295u), -1);
  EXPECT_EQ(scope->upcoming.bufferSize, before);
  EXPECT_THAT(HookRecorder::Logs(), ElementsAre("Buffer size id = 6, out of range!",
                                                "Buffer size id = -1, out of range!"));
}

// What the host's data and trigger hooks got since the last look: "T" per
// trigger call, "D<n>" per run of samples.
std::string SeenByTheHost() {
  std::string seen;
  for (const testing_support::HostEvent& e : HookRecorder::Events()) {
    if (e.kind == testing_support::HostEvent::kTrigger) seen += "T ";
    if (e.kind == testing_support::HostEvent::kData)
      seen += "D" + std::to_string(e.samples.size()) + " ";
  }
  // Emptying the recorder makes each call report only what came after the one before.
  HookRecorder::Clear();
  return seen;
}

// A block as the receive thread hands it over: a rising edge through 512
// at its start, or none.
void Feed(BusPirateScope* scope, bool edge) {
  std::vector<int16_t> block(512, edge ? 600 : 0);
  // The crossing lies between 505 and 520; the remaining samples stay at 600, so the block holds
  // no second rising edge.
  if (edge) block[0] = 500, block[1] = 505, block[2] = 520, block[3] = 530;
  scope->ProcessBlock(block.data(), static_cast<uint32_t>(block.size()));
}

// Normal mode at 50 % (512 counts), buffers of 1024 samples.
void NormalAtHalfScale() {
  SetTriggerMode(1);
  SetTriggerLevel(50);
  // Index 0 is 1024 samples, so two blocks from Feed fill one buffer.
  SetBufferSize(0);
}

TEST_F(ScopeParams, RunTakesTheLowByteAndAStopDropsTheBufferInProgress) {
  NormalAtHalfScale();
  EXPECT_EQ(::Run(1), 0);
  Feed(scope, true);
  EXPECT_EQ(SeenByTheHost(), "T D512 ");
  EXPECT_EQ(::Run(0x100), 0);  // low byte 0: a stop
  Feed(scope, true);
  EXPECT_EQ(SeenByTheHost(), "") << "stopped";
  EXPECT_EQ(::Run(0x1FF), 0);  // low byte 0xFF: running
  // Only 512 of the 1024 samples had gone out before the stop. A flat block would show as "D512"
  // if that buffer were still open.
  Feed(scope, false);
  EXPECT_EQ(SeenByTheHost(), "") << "the dropped buffer is not continued";
  Feed(scope, true);
  EXPECT_EQ(SeenByTheHost(), "T D512 ");
  ::Run(0);
}

TEST_F(ScopeParams, ManualTriggerWhileStoppedDeliversOneBuffer) {
  NormalAtHalfScale();
  ::Run(0);
  EXPECT_EQ(ManualTrigger(), 0);
  // Flat blocks hold no edge, so the "T" can come only from ManualTrigger. Two blocks complete the
  // buffer, and the third must bring nothing.
  for (int block = 0; block < 3; ++block) Feed(scope, false);
  EXPECT_EQ(SeenByTheHost(), "T D512 D512 ");
}

TEST(ScopeObject, ApplyUpcomingCopiesSlotsButKeepsArrays) {
  BusPirateScope scope;
  // The two arrays differ in address and content, so either a swapped pointer or a copied element
  // would show in the checks.
  uint8_t flagsA[1] = {0}, flagsB[1] = {1};
  scope.current.channelFlags = flagsA;
  scope.upcoming.channelFlags = flagsB;
  scope.upcoming.triggerType = 1;
  scope.upcoming.triggerLevel = -300;
  scope.upcoming.bufferSize = 2048;
  scope.upcoming.auxParam = 9;
  scope.ApplyUpcoming();
  EXPECT_EQ(scope.current.triggerType, 1);
  EXPECT_EQ(scope.current.triggerLevel, -300);
  EXPECT_EQ(scope.current.bufferSize, 2048);
  EXPECT_EQ(scope.current.auxParam, 9);
  EXPECT_EQ(scope.current.channelFlags, flagsA);
  EXPECT_EQ(flagsA[0], 0);  // channelCount 0: no element copied
}

// A global string because CaptureLine is a plain function with nowhere else to keep the text; it
// copies the line, so the checks don't depend on the logger's buffer.
std::string lastLine;
void CaptureLine(const char* text) { lastLine = text; }

TEST(ScopeObject, LogCutsAt255AndSkipsEmptyHook) {
  BusPirateScope scope;
  scope.Log("dropped %d", 1);  // no hook: nothing to call
  scope.logHook = CaptureLine;
  std::string longText = std::string(200, 'a') + std::string(200, 'z');
  scope.Log("%s", longText.c_str());
  // From 400 characters the line keeps the first 100, three dots and the last 152, which makes
  // 255.
  EXPECT_EQ(lastLine, std::string(100, 'a') + "..." + std::string(152, 'z'));
  scope.Log("Opened port %s.", "\\\\.\\COM3");
  EXPECT_EQ(lastLine, "Opened port \\\\.\\COM3.");
}

}  // namespace
