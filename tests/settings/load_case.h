// One row of a load table: a file (or none), how the expectation differs
// from an empty object's, what the log says of it, and the fixture that
// loads it.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "load_expect.h"
#include "settings_fixture.h"

namespace settings_testing {

struct LoadCase {
  const char* name;  // test name: letters, digits and "_"
  std::string text;  // the file's content
  Adjust adjust;
  // The lines logged between "GetWavedeckSettings" and, where the whole
  // file is refused, "GetDefaultSettings"; "<cfg>" stands for its path.
  std::vector<std::string> lines = {};
  bool noFile = false;  // no file at all; `text` is not written
};

inline void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.name; }

struct CaseName {
  std::string operator()(const ::testing::TestParamInfo<LoadCase>& info) const {
    return info.param.name;
  }
};

class LoadFileTest : public SettingsTest, public ::testing::WithParamInterface<LoadCase> {
 protected:
  // Loads GetParam()'s file through the export after spoiling every value
  // the load must set, then checks the record, the values and the log.
  void LoadAndCheck();
};

}  // namespace settings_testing
