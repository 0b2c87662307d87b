// The calibration exports and when they load the settings file.
#include <gmock/gmock.h>

#include "hook_recorder.h"
#include "host_interface/settings.h"
#include "settings_fixture.h"

using testing::ElementsAre;

namespace settings_testing {
namespace {

class CalibrationTest : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    WriteCfg(R"({"Calibration": [{"Offset": 7, "Gain": 3.0}]})");
  }
  // Start values that neither the file (7 and 3.0) nor the defaults (0 and 1.0) give, so an output
  // left unwritten shows.
  int32_t offset_ = -1;
  float gain_ = -1.0f;
};

TEST_F(CalibrationTest, FirstReadLoadsTheFile) {
  EXPECT_EQ(::GetCalibration(0, 0, &offset_, &gain_), 0);
  EXPECT_EQ(offset_, 7);
  EXPECT_EQ(gain_, 3.0f);
  // The second line shows how the first read gets its values: GetCalibration runs the settings
  // load itself.
  EXPECT_THAT(Logs(), ElementsAre("GetCalibration", "GetWavedeckSettings"));
  EXPECT_TRUE(voltlink::calibrationLoaded);
}

TEST_F(CalibrationTest, FirstReadWithoutFileAppliesDefaults) {
  // SetUp has already written the file, so it has to go before the first read.
  std::remove(CfgPath().c_str());
  EXPECT_EQ(::GetCalibration(0, 0, &offset_, &gain_), 0);
  EXPECT_EQ(offset_, 0);
  EXPECT_EQ(gain_, 1.0f);
  EXPECT_THAT(Logs(), ElementsAre("GetCalibration", "GetWavedeckSettings", "GetDefaultSettings"));
}

// After a load the stored values are answered without reading the file.
TEST_F(CalibrationTest, StoredValuesAnsweredAfterLoad) {
  ASSERT_EQ(::GetWavedeckSettings(&settings_), 0);
  WriteCfg(R"({"Calibration": [{"Offset": 100, "Gain": 100.0}]})");
  EXPECT_EQ(::StoreCalibration(0, 0, 5, 2.0f), 0);
  // Drops the lines of the load above, so that a second load would show as an extra line.
  testing_support::HookRecorder::Clear();
  EXPECT_EQ(::GetCalibration(0, 0, &offset_, &gain_), 0);
  EXPECT_EQ(offset_, 5);
  EXPECT_EQ(gain_, 2.0f);
  EXPECT_THAT(Logs(), ElementsAre("GetCalibration"));
}

// Storing does not count as loading: the first read still loads and wins.
TEST_F(CalibrationTest, StoreBeforeAnyLoadIsReplacedByTheLoad) {
  EXPECT_EQ(::StoreCalibration(0, 0, 5, 2.0f), 0);
  EXPECT_FALSE(voltlink::calibrationLoaded);
  EXPECT_TRUE(Logs().empty());
  EXPECT_EQ(::GetCalibration(0, 0, &offset_, &gain_), 0);
  EXPECT_EQ(offset_, 7);
  EXPECT_EQ(gain_, 3.0f);
}

TEST_F(CalibrationTest, OtherChannelOrSensitivityRefused) {
  // Both arguments are wrong here and the answer is -1, so the first one decides before the
  // second, whose own code is -2. StoreCalibration below gives -1 for either.
  EXPECT_EQ(::GetCalibration(1, 3, &offset_, &gain_), -1);
  EXPECT_EQ(::GetCalibration(0, 3, &offset_, &gain_), -2);
  EXPECT_THAT(Logs(), ElementsAre("GetCalibration", "GetCalibration"));
  EXPECT_EQ(offset_, -1);
  EXPECT_EQ(gain_, -1.0f);
  EXPECT_FALSE(voltlink::calibrationLoaded);

  // Set directly, to values that differ from the 5 and 2.0 passed below, so a refused store that
  // still wrote them would show.
  voltlink::calibrationOffset = 11;
  voltlink::calibrationGain = 4.0f;
  testing_support::HookRecorder::Clear();
  EXPECT_EQ(::StoreCalibration(0, 1, 5, 2.0f), -1);
  EXPECT_EQ(::StoreCalibration(1, 0, 5, 2.0f), -1);
  EXPECT_TRUE(Logs().empty());
  EXPECT_EQ(voltlink::calibrationOffset, 11);
  EXPECT_EQ(voltlink::calibrationGain, 4.0f);
}

TEST_F(CalibrationTest, StoredCalibrationReachesTheNextSave) {
  ASSERT_EQ(::GetWavedeckSettings(&settings_), 0);
  ASSERT_EQ(::StoreCalibration(0, 0, -9, 0.25f), 0);
  // settings_ was filled before the store, so the -9 and 0.25 in the file come from the stored
  // calibration, not from the load.
  ASSERT_EQ(::SaveWavedeckSettings(&settings_), 0);
  EXPECT_THAT(ReadFile(CfgPath()),
              testing::HasSubstr("\"Gain\" : 0.25,\n         \"Offset\" : -9\n"));
}

}  // namespace
}  // namespace settings_testing
