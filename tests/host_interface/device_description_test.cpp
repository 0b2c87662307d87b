#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hook_recorder.h"
#include "host_interface/plugin_api.h"
#include "host_records/volts_scale.h"
#include "platform/platform.h"
#include "waveform/waveform.h"

using testing_support::HookRecorder;

namespace {

uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

TEST(DeviceDescription, InterfaceDescriptionIsTwelveAndZero) {
  InterfaceDescription d{-5, -5};
  GetWavedeckInterfaceDescription(&d);
  EXPECT_EQ(d.word1, 12);
  EXPECT_EQ(d.word2, 0);
}

TEST(DeviceDescription, CapabilitiesRecordIsStaticAndExact) {
  HookRecorder::Install();
  const DeviceCapabilities* a = nullptr;
  const DeviceCapabilities* b = nullptr;
  GetDeviceCapabilities(&a);
  GetDeviceCapabilities(&b);
  EXPECT_EQ(HookRecorder::Logs(),
            (std::vector<std::string>{"GetDeviceCapabilities", "GetDeviceCapabilities"}));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->channelCount, 1);
  EXPECT_EQ(a->capWord1, 11);
  ASSERT_EQ(a->sensitivities.count, 1);
  EXPECT_EQ(Bits(a->sensitivities.values[0]), 0x3BD33333u);
  // 1/5720 s first, as it always was; then the v3's faster links, 1/49000
  // and 1/89000 s.
  ASSERT_EQ(a->samplingPeriods.count, 3);
  EXPECT_EQ(Bits(a->samplingPeriods.values[0]), 0x39375147u);
  EXPECT_EQ(Bits(a->samplingPeriods.values[1]), 0x37AB3232u);
  EXPECT_EQ(Bits(a->samplingPeriods.values[2]), 0x373C820Fu);
  ASSERT_EQ(a->triggerModes.count, 4);
  EXPECT_EQ(std::memcmp(a->triggerModes.values, "\x02\x01\x00\x03", 4), 0);
  ASSERT_EQ(a->triggerTypes.count, 2);
  EXPECT_EQ(std::memcmp(a->triggerTypes.values, "\x00\x01", 2), 0);
  ASSERT_EQ(a->couplingTypes.count, 1);
  EXPECT_EQ(a->couplingTypes.values[0], 1);
  ASSERT_EQ(a->bufferSizes.count, 6);
  const int32_t sizes[6] = {1024, 2048, 4096, 8192, 16384, 32768};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(a->bufferSizes.values[i], sizes[i]);
}

// The volts a tool shows for a sample: the host's calibration (offset in
// counts first, then the gain) on the sensitivity the description gives.
TEST(DeviceDescription, CalibratedVoltsFollowTheSensitivity) {
  const DeviceCapabilities* caps = nullptr;
  GetDeviceCapabilities(&caps);
  ASSERT_NE(caps, nullptr);
  const double perCount = caps->sensitivities.values[0];
  struct Case {
    double counts;
    int32_t offset;
    double gain;
    double volts;
  } cases[] = {
      {1024, 0, 1.0, 6.6},
      {512, 0, 1.0, 3.3},
      {500, 12, 1.0, 3.3},
      {512, 12, 0.5, 524 * 0.5 * 6.6 / 1024},
      {0, -8, 2.0, -16 * 6.6 / 1024},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(voltlink::CalibratedVolts(c.counts, c.offset, c.gain), c.volts)
        << c.counts << " counts, offset " << c.offset << ", gain " << c.gain;
    EXPECT_NEAR(voltlink::CalibratedVolts(c.counts, c.offset, c.gain),
                (c.counts + c.offset) * c.gain * perCount, 1e-6);
  }
}

TEST(DeviceDescription, OneChoiceSettersAcceptOnlyTheirChoice) {
  HookRecorder::Install();
  struct Case {
    int32_t got, want;
  } cases[] = {
      {SetSensitivity(0, 5), 0},   {SetSensitivity(1, 0), -1}, {SetSensitivity(-1, 0), -1},
      {SetSamplingPeriod(0), 0},   {SetSamplingPeriod(2), 0},  {SetSamplingPeriod(3), -1},
      {SetSamplingPeriod(-1), -1}, {SetSamplingPeriod(1), 0},  {SetCouplingType(0, 7), 0},
      {SetCouplingType(2, 1), -1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
  EXPECT_TRUE(HookRecorder::Logs().empty());
}

std::string boxText, boxCaption;
int32_t FakeBox(const char* text, const char* caption) {
  boxText = text;
  boxCaption = caption;
  return 42;
}

TEST(MessageBoxes, ShowSettingsAndSomeFunctionPassTheirTexts) {
  platform::OverrideMessageBox(FakeBox);
  EXPECT_EQ(ShowSettings(123), 42);
  EXPECT_EQ(boxText,
            "Settings can be modified only by editing .cfg file. Close application before "
            "running editor.");
  EXPECT_EQ(boxCaption, "Device DLL");
  EXPECT_EQ(SomeFunction("hello"), 42);
  EXPECT_EQ(boxText, "hello");
  EXPECT_EQ(boxCaption, "DLL Message");
  platform::OverrideMessageBox(nullptr);
}

}  // namespace

namespace voltlink {
extern const waveform::Generator signalGenerator;
}

namespace {

TEST(SignalGenerator, BuiltAtLoadWithTheFiveComponents) {
  const char* const names[] = {"none", "DC offset", "Sinus", "Square", "Noise"};
  ASSERT_EQ(voltlink::signalGenerator.size(), 5u);
  for (size_t i = 0; i < 5; ++i)
    EXPECT_STREQ(waveform::kind_name(voltlink::signalGenerator[i].kind), names[i]);
}

}  // namespace
