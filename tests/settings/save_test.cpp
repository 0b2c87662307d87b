// Saving: the file's exact text, the round trip, and saves that fail
// without touching what was there.
#include <gmock/gmock.h>

#include <fstream>

#include "hook_recorder.h"
#include "host_interface/settings.h"
#include "settings_fixture.h"

namespace settings_testing {
namespace {

const char kKnownText[] =
    "{\n"
    "   \"BufferSize\" : 8192,\n"
    "   \"Calibration\" : [\n"
    "      {\n"
    "         \"Gain\" : 1.5,\n"
    "         \"Offset\" : -3\n"
    "      }\n"
    "   ],\n"
    "   \"ComPortNumber\" : 4,\n"
    "   \"CouplingType\" : 1,\n"
    "   \"IoPin\" : 5,\n"
    "   \"Protocol\" : \"binary\",\n"
    "   \"SamplingPeriod\" : 0,\n"
    "   \"Sensitivity\" : 0,\n"
    "   \"TriggerLevel\" : -25,\n"
    "   \"TriggerType\" : 1\n"
    "}\n";

class SaveTest : public SettingsTest {
 protected:
  int32_t sensitivity_ = 0;
  uint8_t coupling_ = 0;
};

TEST_F(SaveTest, WritesKnownRecordExactly) {
  ScopeSettings record = KnownRecord(&sensitivity_, &coupling_);
  ASSERT_EQ(::SaveWavedeckSettings(&record), 0);
  EXPECT_EQ(ReadFile(CfgPath()), kKnownText);
  EXPECT_TRUE(Logs().empty());
  EXPECT_FALSE(Exists(CfgPath() + ".tmp"));
}

TEST_F(SaveTest, WholeGainKeepsOneDigitAfterThePoint) {
  ScopeSettings record = KnownRecord(&sensitivity_, &coupling_);
  voltlink::calibrationGain = 1.0f;
  ASSERT_EQ(::SaveWavedeckSettings(&record), 0);
  EXPECT_THAT(ReadFile(CfgPath()), testing::HasSubstr("\"Gain\" : 1.0,\n"));
}

// Comments and "TriggerMode" are gone after a save; members the plug-in
// does not use (a user's typo is theirs to fix) stay, in key order.
TEST_F(SaveTest, RewritesHandEditedFileWholeKeepingMembersItDoesNotUse) {
  WriteCfg(
      "// mine\n{\"TriggerMode\": 3, \"Extra\": [1, 2], /* note */ \"BufferSize\": 2048,\n"
      "\"comport\": 7}\n");
  ScopeSettings record = KnownRecord(&sensitivity_, &coupling_);
  ASSERT_EQ(::SaveWavedeckSettings(&record), 0);
  std::string expected = kKnownText;
  expected.insert(expected.find("   \"IoPin\""), "   \"Extra\" : [ 1, 2 ],\n");
  expected.replace(expected.find("1\n}"), 3, "1,\n   \"comport\" : 7\n}");
  EXPECT_EQ(ReadFile(CfgPath()), expected);
}

TEST_F(SaveTest, RoundTripKeepsWrittenMembersAndResetsMode) {
  WriteCfg(R"({"TriggerMode": 3, "TriggerType": 1, "TriggerLevel": -77, "BufferSize": 16384,
               "ComPortNumber": 12, "Calibration": [{"Offset": -40, "Gain": 0.1}],
               "IoPin": 7, "Protocol": "bitbang", "SamplingPeriod": 2})");
  ASSERT_EQ(::GetWavedeckSettings(&settings_), 0);
  ASSERT_EQ(settings_.triggerMode, 3);
  ASSERT_EQ(::SaveWavedeckSettings(&settings_), 0);

  voltlink::comPortNumber = 3;
  voltlink::calibrationOffset = 0;
  voltlink::calibrationGain = 0.0f;
  voltlink::ioPin = 0;
  voltlink::deviceProtocol = voltlink::session::ProtocolChoice::Auto;
  ScopeSettings reloaded{};
  ASSERT_EQ(::GetWavedeckSettings(&reloaded), 0);
  EXPECT_EQ(reloaded.triggerMode, 2);
  EXPECT_EQ(reloaded.triggerType, 1);
  EXPECT_EQ(reloaded.triggerLevel, -77);
  EXPECT_EQ(reloaded.bufferSize, 16384);
  EXPECT_EQ(reloaded.samplingPeriodIndex, 2);
  EXPECT_EQ(voltlink::comPortNumber, 12);
  EXPECT_EQ(voltlink::calibrationOffset, -40);
  EXPECT_EQ(voltlink::calibrationGain, 0.1f);  // the widened single survives exactly
  EXPECT_EQ(voltlink::ioPin, 7);
  EXPECT_EQ(voltlink::deviceProtocol, voltlink::session::ProtocolChoice::Bitbang);
}

TEST_F(SaveTest, StaleTemporaryFileIsReplaced) {
  std::ofstream(CfgPath() + ".tmp") << "left by a crash";
  ScopeSettings record = KnownRecord(&sensitivity_, &coupling_);
  ASSERT_EQ(::SaveWavedeckSettings(&record), 0);
  EXPECT_EQ(ReadFile(CfgPath()), kKnownText);
  EXPECT_FALSE(Exists(CfgPath() + ".tmp"));
}

TEST_F(SaveTest, RecordWithoutItsArraysIsRefused) {
  ScopeSettings record{};
  EXPECT_EQ(::SaveWavedeckSettings(&record), -1);
  EXPECT_EQ(::SaveWavedeckSettings(nullptr), -1);
  EXPECT_FALSE(Exists(CfgPath()));
}

}  // namespace
}  // namespace settings_testing
