// Any file content given to the settings load: nothing may throw or trip a
// sanitizer, every slot must end within its accepted values, every line the
// load logs must be one of its kinds (and every refused file explained),
// a UTF-8 mark in front must change nothing, and saving what was loaded
// then loading it again must give the same settings without a word.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "host_interface/device_tables.h"
#include "host_interface/host_hooks.h"
#include "host_interface/settings.h"

namespace {

const char kPath[] = "voltlink.cfg";
// One per member read; a file-level line stands alone; members the plug-in
// does not use get five lines and one that counts the rest.
constexpr size_t kMostMemberLines = 10;
constexpr size_t kMostUnusedLines = 6;
// Members written more than once: as many again, said apart from the unused ones.
constexpr size_t kMostRepeatedLines = 6;

std::vector<std::string> logged;

void VL_STDCALL Log(HostCookie, const char* text) { logged.push_back(text); }
void VL_STDCALL Connect(HostCookie, int32_t, const char*) {}
void VL_STDCALL Data(HostCookie, const int16_t*, uint32_t) {}
void VL_STDCALL Trigger(HostCookie) {}

template <typename T, size_t N>
bool InTable(const T (&table)[N], int32_t value) {
  for (T entry : table)
    if (entry == value) return true;
  return false;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

struct Snapshot {
  ScopeSettings record;
  int32_t comPort;
  int32_t offset;
  float gain;
  std::vector<std::string> lines;
};

Snapshot Load(const std::string& text) {
  // Every load starts from the same plug-in-wide values.
  voltlink::comPortNumber = 3;
  logged.clear();
  Snapshot s{};
  voltlink::LoadSettingsText(kPath, text, &s.record);
  s.comPort = voltlink::comPortNumber;
  s.offset = voltlink::calibrationOffset;
  s.gain = voltlink::calibrationGain;
  s.lines = logged;
  return s;
}

void CheckAccepted(const Snapshot& s) {
  const ScopeSettings& r = s.record;
  FUZZ_CHECK(r.channelFlags && r.channelFlags[0] == 1);
  FUZZ_CHECK(r.sensitivityIndex && r.sensitivityIndex[0] == 0);
  FUZZ_CHECK(r.couplingType && r.couplingType[0] == voltlink::kCouplingTypes[0]);
  FUZZ_CHECK(InTable(voltlink::kSamplingPeriodIndices, r.samplingPeriodIndex));
  FUZZ_CHECK(r.triggerSource == 0);
  FUZZ_CHECK(InTable(voltlink::kTriggerModes, r.triggerMode));
  FUZZ_CHECK(InTable(voltlink::kTriggerTypes, r.triggerType));
  FUZZ_CHECK(r.triggerLevel >= -100 && r.triggerLevel <= 100);
  FUZZ_CHECK(InTable(voltlink::kBufferSizes, r.bufferSize));
  FUZZ_CHECK(voltlink::calibrationLoaded);
  FUZZ_CHECK(s.gain == s.gain);  // the parser yields no NaN
}

// Member lines, or one line about the file as a whole, which the defaults'
// line follows when the file was refused. Each is one line of text.
void CheckLines(const std::vector<std::string>& lines) {
  const std::string fileLine = std::string("Settings file ") + kPath + " ";
  size_t members = 0, files = 0, unused = 0, repeated = 0, commas = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    FUZZ_CHECK(line.find('\n') == std::string::npos);
    if (line == "GetDefaultSettings") {
      FUZZ_CHECK(i + 1 == lines.size() && i > 0 && StartsWith(lines[i - 1], fileLine));
    } else if (StartsWith(line, fileLine + "has a comma before a closing ")) {
      ++commas;  // read as if not there: the file is still used
    } else if (StartsWith(line, fileLine + "has the member ") ||
               line.find(" more members written more than once") != std::string::npos) {
      ++repeated;
    } else if (StartsWith(line, fileLine + "has ")) {
      ++unused;
    } else if (StartsWith(line, fileLine)) {
      ++files;
    } else {
      FUZZ_CHECK(StartsWith(line, "Settings: "));
      ++members;
    }
  }
  FUZZ_CHECK(files <= 1 && commas <= 1 && members <= kMostMemberLines &&
             unused <= kMostUnusedLines && repeated <= kMostRepeatedLines);
  FUZZ_CHECK(files == 0 || unused + repeated == 0);  // only an object has members
}

bool SameSettings(const Snapshot& a, const Snapshot& b) {
  return a.record.triggerMode == b.record.triggerMode &&
         a.record.triggerType == b.record.triggerType &&
         a.record.triggerLevel == b.record.triggerLevel &&
         a.record.bufferSize == b.record.bufferSize && a.comPort == b.comPort &&
         a.offset == b.offset && a.gain == b.gain;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  voltlink::InstallHostHooks(1, Log, Connect, Data, Trigger);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const Snapshot loaded = Load(text);
  CheckAccepted(loaded);
  CheckLines(loaded.lines);

  // The mark is skipped, not read: unless the text already starts with one,
  // or with what a UTF-16 file starts with, it changes nothing.
  if (size >= 2 && data[0] && data[1] && !StartsWith(text, "\xEF\xBB\xBF") &&
      !StartsWith(text, "\xFF\xFE") && !StartsWith(text, "\xFE\xFF")) {
    const Snapshot marked = Load("\xEF\xBB\xBF" + text);
    FUZZ_CHECK(SameSettings(marked, loaded) && marked.lines == loaded.lines);
  }

  const Snapshot again = Load(voltlink::RenderSettings(loaded.record));
  CheckAccepted(again);
  FUZZ_CHECK(again.lines.empty());  // a saved file is one the load has nothing to say about
  FUZZ_CHECK(again.record.triggerMode ==
             voltlink::ToByte(voltlink::TriggerMode::Auto));  // not saved
  FUZZ_CHECK(again.record.triggerType == loaded.record.triggerType);
  FUZZ_CHECK(again.record.triggerLevel == loaded.record.triggerLevel);
  FUZZ_CHECK(again.record.bufferSize == loaded.record.bufferSize);
  FUZZ_CHECK(again.comPort == loaded.comPort);
  FUZZ_CHECK(again.offset == loaded.offset);
  FUZZ_CHECK(again.gain == loaded.gain);
  return 0;
}
