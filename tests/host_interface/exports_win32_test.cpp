// The frame of the plug-in as loaded by a host: export table, hooks and the
// parameter exports, all through GetProcAddress.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <regex>

#include "hook_recorder.h"
#include "message_box_reference.h"
#include "voltlink_dll.h"

using testing::ElementsAre;
using testing_support::HookRecorder;

namespace {

// The number after @ is the size of the stdcall arguments in bytes, four per parameter on 32-bit
// Windows: SetCallbacks takes five, hence @20.
TEST(Win32Exports, EveryExportResolvesByBothNamesToOneAddress) {
  struct Pair {
    const char* plain;
    const char* decorated;
  } pairs[] = {
      {"Connect", "Connect@0"},
      {"Disconnect", "Disconnect@0"},
      {"GetCalibration", "GetCalibration@16"},
      {"GetDeviceCapabilities", "GetDeviceCapabilities@4"},
      {"GetWavedeckInterfaceDescription", "GetWavedeckInterfaceDescription@4"},
      {"GetWavedeckSettings", "GetWavedeckSettings@4"},
      {"ManualTrigger", "ManualTrigger@0"},
      {"Run", "Run@4"},
      {"SaveWavedeckSettings", "SaveWavedeckSettings@4"},
      {"SetBufferSize", "SetBufferSize@4"},
      {"SetCallbacks", "SetCallbacks@20"},
      {"SetCouplingType", "SetCouplingType@8"},
      {"SetSamplingPeriod", "SetSamplingPeriod@4"},
      {"SetSensitivity", "SetSensitivity@8"},
      {"SetTriggerLevel", "SetTriggerLevel@4"},
      {"SetTriggerMode", "SetTriggerMode@4"},
      {"SetTriggerSource", "SetTriggerSource@8"},
      {"ShowSettings", "ShowSettings@4"},
      {"StoreCalibration", "StoreCalibration@16"},
  };
  for (const Pair& p : pairs) {
    FARPROC plain = Export(p.plain);
    // Stops at a missing export, because two null results would pass the equality check below.
    ASSERT_NE(plain, nullptr) << p.plain;
    EXPECT_EQ(plain, Export(p.decorated)) << p.decorated;
  }
  EXPECT_NE(Export("SomeFunction"), nullptr);
  EXPECT_EQ(Export("SomeFunction@4"), nullptr);
  // Ordinal 1 is Connect, 39 StoreCalibration@16.
  EXPECT_EQ(GetProcAddress(Dll().module, MAKEINTRESOURCEA(1)), Export("Connect"));
  // MAKEINTRESOURCEA passes the number in place of a name pointer, so GetProcAddress looks up by
  // ordinal. Renumbering the exports breaks this check even when every name still resolves.
  EXPECT_EQ(GetProcAddress(Dll().module, MAKEINTRESOURCEA(39)), Export("StoreCalibration"));
}

TEST(Win32Exports, SetCallbacksLogsLoadLineAndPassesCookie) {
  // Clear and a direct call are used because Install leaves an empty log, and the load line would
  // be gone before it could be checked.
  HookRecorder::Clear();
  Dll().SetCallbacks(HookRecorder::kCookie, HookRecorder::OnLog, HookRecorder::OnConnect,
                     HookRecorder::OnData, HookRecorder::OnTrigger);
  auto logs = HookRecorder::Logs();
  ASSERT_EQ(logs.size(), 2u);
  // The widths 11 and 8 are those of __DATE__ (Mmm dd yyyy) and __TIME__ (hh:mm:ss), so the
  // pattern does not depend on when the library was built.
  EXPECT_TRUE(
      std::regex_match(logs[0], std::regex(R"(voltlink\.dll \(built .{11}, .{8}\) loaded!)")))
      << logs[0];
  EXPECT_EQ(logs[1], "Callbacks set");
  EXPECT_FALSE(HookRecorder::sawWrongCookie);
}

// A refused SetCallbacks stores nothing: the hooks installed before stay,
// with their cookie, and no load line is logged.
TEST(Win32Exports, ZeroHookIsRefusedWithoutCrash) {
  HookRecorder::Install(Dll().SetCallbacks);
  Dll().SetCallbacks(7, nullptr, nullptr, nullptr, nullptr);
  // One missing hook is enough for a refusal, even when the other three are given.
  Dll().SetCallbacks(7, HookRecorder::OnLog, HookRecorder::OnConnect, HookRecorder::OnData,
                     nullptr);
  const DeviceCapabilities* caps = nullptr;
  // This call is the probe: its single log line must arrive through the hook installed first, with
  // the first cookie. A stored 7 would set sawWrongCookie, which holds only while kCookie is not 7
  // itself.
  Dll().GetDeviceCapabilities(&caps);
  EXPECT_NE(caps, nullptr);
  EXPECT_THAT(HookRecorder::Logs(), ElementsAre("GetDeviceCapabilities"));
  EXPECT_FALSE(HookRecorder::sawWrongCookie);
}

TEST(Win32Exports, ParameterExportsAnswerAndLog) {
  HookRecorder::Install(Dll().SetCallbacks);
  EXPECT_EQ(Dll().SetTriggerMode(7), -1);
  EXPECT_EQ(Dll().SetTriggerMode(0), 0);
  EXPECT_EQ(Dll().SetTriggerLevel(50), 0);
  EXPECT_EQ(Dll().SetTriggerLevel(-1), 0);
  EXPECT_EQ(Dll().SetTriggerSource(0, 1), 0);
  EXPECT_EQ(Dll().SetTriggerSource(1, 0), -1);
  EXPECT_EQ(Dll().SetBufferSize(5), 0);
  EXPECT_EQ(Dll().SetBufferSize(0xFFFFFFFFu), -1);
  EXPECT_EQ(Dll().Run(0x100), 0);
  EXPECT_EQ(Dll().ManualTrigger(), 0);
  EXPECT_EQ(Dll().Run(0), 0);
  // The list is exact and in call order, so it also proves which calls stay silent: both trigger
  // modes, the refused trigger source, Run and ManualTrigger. A refused buffer size does log, and
  // shows 0xFFFFFFFF as -1. Trigger level -1 is accepted and logged as -10.
  EXPECT_THAT(HookRecorder::Logs(),
              ElementsAre("Trigger level set to 512", "Trigger level set to -10",
                          "Trigger type set to 1", "Buffer (upcoming) size set to 32768 samples.",
                          "Buffer size id = -1, out of range!"));
}

TEST(Win32Exports, DeviceDescriptionRecords) {
  InterfaceDescription d{-1, -1};
  Dll().GetWavedeckInterfaceDescription(&d);
  EXPECT_EQ(d.word1, 12);
  EXPECT_EQ(d.word2, 0);
  const DeviceCapabilities* a = nullptr;
  const DeviceCapabilities* b = nullptr;
  Dll().GetDeviceCapabilities(&a);
  Dll().GetDeviceCapabilities(&b);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  uint32_t bits[4];
  std::memcpy(&bits[0], a->sensitivities.values, 4);
  // Must hold before the copy below, which reads three floats (12 bytes) into bits[1] to bits[3].
  ASSERT_EQ(a->samplingPeriods.count, 3);
  std::memcpy(&bits[1], a->samplingPeriods.values, 12);
  EXPECT_EQ(bits[0], 0x3BD33333u);
  EXPECT_EQ(bits[1], 0x39375147u);
  EXPECT_EQ(bits[2], 0x37AB3232u);
  EXPECT_EQ(bits[3], 0x373C820Fu);
  EXPECT_EQ(a->bufferSizes.values[5], 32768);
  EXPECT_EQ(std::memcmp(a->triggerModes.values, "\x02\x01\x00\x03", 4), 0);
  EXPECT_EQ(Dll().SetSensitivity(0, 5), 0);
  EXPECT_EQ(Dll().SetSensitivity(1, 0), -1);
  // Ids 0 to 2 index the three sampling periods, so 3 and -1 are the nearest values outside.
  EXPECT_EQ(Dll().SetSamplingPeriod(3), -1);
  EXPECT_EQ(Dll().SetSamplingPeriod(-1), -1);
  EXPECT_EQ(Dll().SetSamplingPeriod(2), 0);
  EXPECT_EQ(Dll().SetSamplingPeriod(0), 0);
  EXPECT_EQ(Dll().SetCouplingType(0, 0), 0);
}

// The host gets the message box's own answer from both exports, whatever
// it is here (headless Wine has no box to show), and its stack back as
// each convention leaves it (cdecl and stdcall mixed, called repeatedly).
TEST(Win32Exports, MessageBoxExportsReturnTheBoxsAnswer) {
  const int32_t answer = ReferenceMessageBoxResult();
  // Under stdcall the callee removes the arguments, under cdecl the caller does. A mismatch would
  // shift the stack pointer by four bytes on each call, which repetition makes more likely to
  // show.
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(Dll().ShowSettings(0), answer);
    EXPECT_EQ(Dll().SomeFunction("from the test host"), answer);
  }
}

}  // namespace
