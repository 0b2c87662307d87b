// Any file content given to the settings load: nothing may throw or trip a
// sanitizer, every slot must end within its accepted values, and saving
// what was loaded then loading it again must give the same settings.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host_interface/device_tables.h"
#include "host_interface/settings.h"
#include "fuzz_check.h"

namespace {


template <typename T, size_t N>
bool InTable(const T (&table)[N], int32_t value) {
  for (T entry : table)
    if (entry == value) return true;
  return false;
}

struct Snapshot {
  ScopeSettings record;
  int32_t comPort;
  int32_t offset;
  float gain;
};

Snapshot Load(const std::string& text) {
  Snapshot s{};
  voltlink::LoadSettingsText("voltlink.cfg", text, &s.record);
  s.comPort = voltlink::comPortNumber;
  s.offset = voltlink::calibrationOffset;
  s.gain = voltlink::calibrationGain;
  return s;
}

void CheckAccepted(const Snapshot& s) {
  const ScopeSettings& r = s.record;
  FUZZ_CHECK(r.channelFlags && r.channelFlags[0] == 1);
  FUZZ_CHECK(r.sensitivityIndex && r.sensitivityIndex[0] == 0);
  FUZZ_CHECK(r.couplingType && r.couplingType[0] == voltlink::kCouplingTypes[0]);
  FUZZ_CHECK(r.samplingPeriodIndex == 0);
  FUZZ_CHECK(r.triggerSource == 0);
  FUZZ_CHECK(InTable(voltlink::kTriggerModes, r.triggerMode));
  FUZZ_CHECK(InTable(voltlink::kTriggerTypes, r.triggerType));
  FUZZ_CHECK(r.triggerLevel >= -100 && r.triggerLevel <= 100);
  FUZZ_CHECK(InTable(voltlink::kBufferSizes, r.bufferSize));
  FUZZ_CHECK(voltlink::calibrationLoaded);
  FUZZ_CHECK(s.gain == s.gain);  // the parser yields no NaN
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Every input starts from the same plug-in-wide values.
  voltlink::comPortNumber = 3;
  const Snapshot loaded = Load(std::string(reinterpret_cast<const char*>(data), size));
  CheckAccepted(loaded);

  const Snapshot again = Load(voltlink::RenderSettings(loaded.record));
  CheckAccepted(again);
  FUZZ_CHECK(again.record.triggerMode == voltlink::kModeAuto);  // not saved
  FUZZ_CHECK(again.record.triggerType == loaded.record.triggerType);
  FUZZ_CHECK(again.record.triggerLevel == loaded.record.triggerLevel);
  FUZZ_CHECK(again.record.bufferSize == loaded.record.bufferSize);
  FUZZ_CHECK(again.comPort == loaded.comPort);
  FUZZ_CHECK(again.offset == loaded.offset);
  FUZZ_CHECK(again.gain == loaded.gain);
  return 0;
}
