#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options.h"

namespace {

using capture::Options;
using capture::ParseOptions;
using capture::ParseResult;

ParseResult Parse(std::vector<const char*> args, Options& o, std::string& error) {
  args.insert(args.begin(), "voltlink-capture");
  return ParseOptions(static_cast<int>(args.size()), args.data(), o, error);
}

TEST(CaptureOptions, ValuesOverrideDefaults) {
  Options o;
  std::string error;
  ASSERT_EQ(Parse({"--mode", "normal", "--edge=falling", "--level", "-25", "--buffer-size",
                   "2048", "--buffers", "8", "--time-limit", "2.5", "--manual-trigger", "-v",
                   "--out", "x.csv", "--no-plot"},
                  o, error),
            ParseResult::kOk)
      << error;
  EXPECT_EQ(o.mode, 1);
  EXPECT_EQ(o.edge, 1);
  EXPECT_TRUE(o.levelSet);
  EXPECT_EQ(o.levelPercent, -25);
  EXPECT_EQ(o.bufferSize, 2048);
  EXPECT_EQ(o.buffers, 8);
  EXPECT_DOUBLE_EQ(o.timeLimitSeconds, 2.5);
  EXPECT_TRUE(o.manualTrigger);
  EXPECT_TRUE(o.verbose);
  EXPECT_FALSE(o.plot);
  EXPECT_EQ(o.out, "x.csv");
}

TEST(CaptureOptions, ModeNamesMapToHostIndices) {
  EXPECT_EQ(capture::ModeIndex("auto"), 0);
  EXPECT_EQ(capture::ModeIndex("normal"), 1);
  EXPECT_EQ(capture::ModeIndex("single"), 2);
  EXPECT_EQ(capture::ModeIndex("free-run"), 3);
  EXPECT_EQ(capture::ModeIndex("Normal"), -1);
}

TEST(CaptureOptions, BadInputIsNamedInTheError) {
  struct Case {
    std::vector<const char*> args;
    std::string error;
  } cases[] = {
      {{"--mode", "sideways"}, "bad value for --mode: 'sideways'"},
      {{"--edge", "up"}, "bad value for --edge: 'up'"},
      {{"--level", "101"}, "bad value for --level: '101'"},
      {{"--level", "5x"}, "bad value for --level: '5x'"},
      {{"--buffer-size", "1000"}, "bad value for --buffer-size: '1000'"},
      {{"--buffers", "0"}, "bad value for --buffers: '0'"},
      {{"--time-limit", "-1"}, "bad value for --time-limit: '-1'"},
      {{"--buffers"}, "missing value for --buffers"},
      {{"--colour"}, "unknown option --colour"},
      {{"stray"}, "unknown option stray"},
  };
  for (const Case& c : cases) {
    Options o;
    std::string error;
    EXPECT_EQ(Parse(c.args, o, error), ParseResult::kError) << c.error;
    EXPECT_EQ(error, c.error);
  }
}

TEST(CaptureOptions, HelpWins) {
  Options o;
  std::string error;
  EXPECT_EQ(Parse({"--buffers", "3", "--help"}, o, error), ParseResult::kHelp);
}

}  // namespace
