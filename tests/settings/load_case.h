// One row of a load table: a file (or none), how the expectation differs
// from an empty object's, and the fixture that loads it.
#pragma once

#include <ostream>

#include "load_expect.h"
#include "settings_fixture.h"

namespace settings_testing {

struct LoadCase {
  const char* name;  // test name: letters, digits and "_"
  const char* text;  // the file's content; null for no file at all
  Adjust adjust;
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
