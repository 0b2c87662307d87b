// A library that believes it lives in a fresh temporary directory: the
// module name is overridden, so the settings file is <dir>/voltlink.cfg.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_interface/plugin_api.h"
#include "temp_dir.h"

namespace settings_testing {

// What the overridden module-name query answers, and what it was asked.
struct ModuleNameQuery {
  static std::string name;      // copied like GetModuleFileNameA: truncated, unterminated when full
  static bool succeeds;         // false: the query fails and leaves the buffer empty
  static uint32_t offeredSize;  // the size of the last request
  static bool Answer(const void* address, char* buffer, uint32_t size);
};

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string Dir() const { return dir_.path(); }
  std::string CfgPath() const { return dir_.path() + "/voltlink.cfg"; }
  void WriteCfg(const std::string& text) const;
  static std::string ReadFile(const std::string& path);
  static bool Exists(const std::string& path);
  static std::vector<std::string> Logs();

  // Host-owned record with values that show which slots the plug-in touched.
  ScopeSettings settings_{};

 private:
  testing_support::TempDir dir_{"voltlink-settings"};
};

// Text for a record known by heart: every slot and plug-in-wide value set.
ScopeSettings KnownRecord(int32_t* sensitivity, uint8_t* coupling);

}  // namespace settings_testing
