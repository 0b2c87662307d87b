#include "load_expect.h"

#include <gtest/gtest.h>

#include "host_interface/settings.h"

namespace settings_testing {

void ExpectLoaded(const ScopeSettings& s, const Loaded& e) {
  EXPECT_EQ(s.triggerMode, e.mode);
  EXPECT_EQ(s.triggerType, e.type);
  EXPECT_EQ(s.triggerLevel, e.level);
  EXPECT_EQ(s.bufferSize, e.bufferSize);
  EXPECT_EQ(s.samplingPeriodIndex, e.period);
  EXPECT_EQ(voltlink::comPortNumber, e.comPort);
  EXPECT_EQ(voltlink::calibrationOffset, e.offset);
  EXPECT_EQ(voltlink::calibrationGain, e.gain);
  EXPECT_EQ(voltlink::ioPin, e.ioPin);
  EXPECT_EQ(voltlink::deviceProtocol, e.protocol);
  EXPECT_TRUE(voltlink::calibrationLoaded);
  // The one-choice values and the per-channel arrays, whatever the file said.
  ASSERT_NE(s.channelFlags, nullptr);
  ASSERT_NE(s.sensitivityIndex, nullptr);
  ASSERT_NE(s.couplingType, nullptr);
  EXPECT_EQ(s.channelFlags[0], 1);
  EXPECT_EQ(s.sensitivityIndex[0], 0);
  EXPECT_EQ(s.couplingType[0], 1);
  EXPECT_EQ(s.triggerSource, 0);
  // Slots a file load leaves as the host had them.
  EXPECT_EQ(s.channelCount, 7);
  EXPECT_EQ(s.auxParam, e.defaulted ? 50 : 77);
}

}  // namespace settings_testing
