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
  if (!c.noFile) WriteCfg(c.text);
  testing_support::HookRecorder::Clear();

  ASSERT_EQ(::GetWavedeckSettings(&settings_), 0);

  Loaded expected;
  if (c.adjust) c.adjust(expected);
  ExpectLoaded(settings_, expected);
  std::vector<std::string> lines = {"GetWavedeckSettings"};
  for (std::string line : c.lines) {
    const size_t at = line.find("<cfg>");
    if (at != std::string::npos) line.replace(at, 5, CfgPath());
    lines.push_back(line);
  }
  if (expected.defaulted) lines.push_back("GetDefaultSettings");
  EXPECT_EQ(Logs(), lines);
}

}  // namespace settings_testing
