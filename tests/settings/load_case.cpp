#include "load_case.h"

#include <gmock/gmock.h>

#include "hook_recorder.h"
#include "host_interface/settings.h"

namespace settings_testing {

void LoadFileTest::LoadAndCheck() {
  const LoadCase& c = GetParam();
  // The per-channel arrays are reached through a first load's pointers.
  ScopeSettings primer{};
  ASSERT_EQ(::GetWavedeckSettings(&primer), 0);
  primer.channelFlags[0] = 9;
  primer.sensitivityIndex[0] = 5;
  primer.couplingType[0] = 7;
  voltlink::calibrationOffset = 99;
  voltlink::calibrationGain = 99.0f;
  voltlink::calibrationLoaded = false;
  if (c.text) WriteCfg(c.text);
  testing_support::HookRecorder::Clear();

  ASSERT_EQ(::GetWavedeckSettings(&settings_), 0);

  Loaded expected;
  if (c.adjust) c.adjust(expected);
  ExpectLoaded(settings_, expected);
  if (expected.defaulted)
    EXPECT_THAT(Logs(), ::testing::ElementsAre("GetWavedeckSettings", "GetDefaultSettings"));
  else
    EXPECT_THAT(Logs(), ::testing::ElementsAre("GetWavedeckSettings"));
}

}  // namespace settings_testing
