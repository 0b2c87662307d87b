#include "settings_fixture.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "hook_recorder.h"
#include "host_interface/settings.h"
#include "platform/platform.h"
#include "whole_file.h"

namespace settings_testing {

std::string ModuleNameQuery::name;
bool ModuleNameQuery::succeeds = true;
uint32_t ModuleNameQuery::offeredSize = 0;

bool ModuleNameQuery::Answer(const void*, char* buffer, uint32_t size) {
  offeredSize = size;
  if (!succeeds) {
    if (size) buffer[0] = '\0';
    return false;
  }
  const size_t n = std::min<size_t>(name.size() + 1, size);
  std::memcpy(buffer, name.c_str(), n);
  return n == name.size() + 1;
}

void SettingsTest::SetUp() {
  ASSERT_FALSE(Dir().empty());
  ModuleNameQuery::name = Dir() + "/voltlink.so";
  ModuleNameQuery::succeeds = true;
  platform::OverrideModuleFileName(ModuleNameQuery::Answer);
  // Each test starts from the library's state right after loading.
  voltlink::comPortNumber = 3;
  voltlink::calibrationOffset = 0;
  voltlink::calibrationGain = 0.0f;
  voltlink::calibrationLoaded = false;
  voltlink::ioPin = 0;
  voltlink::deviceProtocol = voltlink::session::ProtocolChoice::Auto;
  settings_ = ScopeSettings{};
  settings_.channelCount = 7;
  settings_.samplingPeriodIndex = 9;
  settings_.triggerSource = 5;
  settings_.auxParam = 77;
  testing_support::HookRecorder::Install();
}

void SettingsTest::TearDown() { platform::OverrideModuleFileName(nullptr); }

void SettingsTest::WriteCfg(const std::string& text) const {
  std::ofstream(CfgPath(), std::ios::binary) << text;
}

std::string SettingsTest::ReadFile(const std::string& path) {
  return testing_support::ReadWholeFile(path);
}

bool SettingsTest::Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

std::vector<std::string> SettingsTest::Logs() { return testing_support::HookRecorder::Logs(); }

ScopeSettings KnownRecord(int32_t* sensitivity, uint8_t* coupling) {
  ScopeSettings record{};
  *sensitivity = 0;
  *coupling = 1;
  record.sensitivityIndex = sensitivity;
  record.couplingType = coupling;
  record.samplingPeriodIndex = 0;
  record.triggerMode = 3;
  record.triggerType = 1;
  record.triggerLevel = -25;
  record.bufferSize = 8192;
  voltlink::comPortNumber = 4;
  voltlink::calibrationOffset = -3;
  voltlink::calibrationGain = 1.5f;
  voltlink::ioPin = 5;
  voltlink::deviceProtocol = voltlink::session::ProtocolChoice::Binary;
  return record;
}

}  // namespace settings_testing
