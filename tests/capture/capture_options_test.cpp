#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "capture/acquisition.h"
#include "capture/com_port_settings.h"
#include "capture/options.h"
#include "capture/plot_script.h"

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
  ASSERT_EQ(Parse({"--mode", "normal", "--edge=falling", "--level", "-25", "--buffer-size", "2048",
                   "--buffers", "8", "--time-limit", "2.5", "--manual-trigger", "-v", "--out",
                   "x.csv", "--no-plot", "--autoscale"},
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
  EXPECT_TRUE(o.autoscale);
  EXPECT_EQ(o.out, "x.csv");
}

TEST(CaptureOptions, ShortSpellingsMatchTheLongOnes) {
  Options o;
  std::string error;
  ASSERT_EQ(Parse(
                {
                    "-m",
                    "single",
                    "-e",
                    "falling",
                    "-l40",
                    "-B",
                    "4096",
                    "-b",
                    "3",
                    "-o",
                    "-",
                    "-d",
                    "dev/tty0",
                    "--",
                },
                o, error),
            ParseResult::kOk)
      << error;
  EXPECT_EQ(o.mode, 2);
  EXPECT_EQ(o.edge, 1);
  EXPECT_EQ(o.levelPercent, 40);
  EXPECT_EQ(o.bufferSize, 4096);
  EXPECT_EQ(o.buffers, 3);
  EXPECT_EQ(o.out, "-");
  EXPECT_EQ(o.device, "dev/tty0");
}

// --samples and --time are exact (the last buffer cut at `samples`), with
// sigrok-cli's suffixes; --buffers alone cuts nothing (samples 0).
TEST(CaptureOptions, AmountsBecomeWholeBuffers) {
  struct Case {
    std::vector<const char*> args;
    int bufferSize, buffers;
    long long samples;
  } cases[] = {
      {{}, 1024, 4, 0},
      {{"--samples", "1024"}, 1024, 1, 1024},
      {{"--samples", "1025"}, 1024, 2, 1025},
      {{"-n", "100000"}, 32768, 4, 100000},
      {{"--samples", "3k"}, 1024, 3, 3000},
      {{"--samples", "1.5K"}, 1024, 2, 1500},
      {{"-n", "2m"}, 32768, 62, 2000000},
      {{"--samples", "0.1M"}, 1024, 98, 100000},
      {{"--time", "500ms"}, 1024, 3, 2860},
      {{"--time", "2s"}, 4096, 3, 11440},
      {{"--time", "1.5 s"}, 1024, 9, 8580},
      {{"-t", "179"}, 1024, 1, 1024},  // a bare number is ms: 1023.88 samples, rounded
      {{"-t", "100"}, 1024, 1, 572},
  };
  for (const Case& c : cases) {
    Options o;
    std::string error;
    ASSERT_EQ(Parse(c.args, o, error), ParseResult::kOk) << error;
    const char* what = c.args.empty() ? "" : c.args[1];
    EXPECT_EQ(capture::BuffersWanted(o, c.bufferSize), c.buffers) << what;
    EXPECT_EQ(o.samples, c.samples) << what;
  }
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
      {{"--mode", "sideways"},
       "bad value for --mode: 'sideways'; use auto, normal, single or free-run"},
      {{"--edge", "up"}, "bad value for --edge: 'up'; use rising or falling"},
      {{"--level", "101"}, "bad value for --level: '101'; use a whole percent from -100 to 100"},
      {{"--level", "5x"}, "bad value for --level: '5x'; use a whole percent from -100 to 100"},
      {{"--buffer-size", "1000"},
       "bad value for --buffer-size: '1000'; use 1024, 2048, 4096, 8192, 16384 or 32768"},
      {{"--buffers", "0"}, "bad value for --buffers: '0'; use a whole number from 1 to 100000"},
      {{"--time-limit", "-1"},
       "bad value for --time-limit: '-1'; use seconds, more than 0 and at most 86400"},
      {{"--time", "2min"}, "bad value for --time: '2min'; use a duration such as 500ms or 2s"},
      {{"--time", "0s"}, "bad value for --time: '0s'; use a duration such as 500ms or 2s"},
      {{"--samples", "many"},
       "bad value for --samples: 'many'; use a whole number from 1 to 102400000, or with k, m "
       "or g: 3k, 1.5m"},
      {{"--samples", "1g"},
       "bad value for --samples: '1g'; use a whole number from 1 to 102400000, or with k, m or "
       "g: 3k, 1.5m"},
      {{"--samples", "1.0005k"},
       "bad value for --samples: '1.0005k'; use a whole number from 1 to 102400000, or with k, "
       "m or g: 3k, 1.5m"},
      {{"--samples", "-3k"},
       "bad value for --samples: '-3k'; use a whole number from 1 to 102400000, or with k, m "
       "or g: 3k, 1.5m"},
      {{"--samples", "3kHz"},
       "bad value for --samples: '3kHz'; use a whole number from 1 to 102400000, or with k, m "
       "or g: 3k, 1.5m"},
      {{"-o", "cap.png"},
       "-o cap.png: this tool writes .csv (CSV) and .sr (sigrok session) files, not .png; give "
       "one of those names, or -O csv or -O sr to write that format under this name"},
      {{"--output-file", "run.1/cap.srx"},
       "-o run.1/cap.srx: this tool writes .csv (CSV) and .sr (sigrok session) files, not .srx; "
       "give one of those names, or -O csv or -O sr to write that format under this name"},
      {{"--live", "--listen", "localhost"},
       "bad value for --listen: 'localhost' (an IPv4 address such as 127.0.0.1, or 0.0.0.0 for "
       "every address)"},
      {{"--live", "--listen", "10.0.0.256"},
       "bad value for --listen: '10.0.0.256' (an IPv4 address such as 127.0.0.1, or 0.0.0.0 "
       "for every address)"},
      {{"--format", "wav"}, "bad value for --format: 'wav'; use csv or sr"},
      {{"--out", ""}, "bad value for --out: ''"},
      {{"--buffers", "2", "--time", "1s"}, "give only one of --buffers, --samples and --time"},
      {{"-O", "sr", "-o", "-"}, "--format sr writes a file: give -o FILE.sr"},
      {{"--no-plot=0"}, "--no-plot takes no value (given '0')"},
      {{"--version=2"}, "--version takes no value (given '2')"},
      {{"--buffers"}, "missing value for --buffers"},
      {{"-o"}, "missing value for -o"},
      {{"--colour"}, "unknown option --colour"},
      {{"-x"}, "unknown option -x"},
      {{"stray"}, "unexpected argument stray"},
      {{"--", "--mode"}, "unexpected argument '--mode' (this tool takes options only)"},
      {{"--continuous", "-b", "3"},
       "--continuous runs until Ctrl-C or --time-limit: give it without --buffers, --samples or "
       "--time"},
      {{"--output-format", "wav"}, "bad value for --output-format: 'wav'; use csv or sr"},
  };
  for (const Case& c : cases) {
    Options o;
    std::string error;
    EXPECT_EQ(Parse(c.args, o, error), ParseResult::kError) << c.error;
    EXPECT_EQ(error, c.error);
  }
}

// The format follows the output's name unless -O says otherwise, and
// sigrok-cli's long names mean what ours do.
TEST(CaptureOptions, OutputFormatFollowsTheNameUnlessGiven) {
  struct Case {
    std::vector<const char*> args;
    capture::Format format;
    std::string out;
  } cases[] = {
      {{"-o", "cap.sr"}, capture::Format::kSigrok, "cap.sr"},
      {{"--output-file", "cap.sr"}, capture::Format::kSigrok, "cap.sr"},
      {{"-o", "UP.SR"}, capture::Format::kSigrok, "UP.SR"},
      {{"-o", "cap.Sr"}, capture::Format::kSigrok, "cap.Sr"},
      {{"-o", "cap.csv"}, capture::Format::kCsv, "cap.csv"},
      {{"-o", "CAP.CSV"}, capture::Format::kCsv, "CAP.CSV"},
      {{"-o", "run.1/capture"}, capture::Format::kCsv, "run.1/capture"},
      {{"-o", "-"}, capture::Format::kCsv, "-"},
      {{"-O", "csv", "-o", "cap.png"}, capture::Format::kCsv, "cap.png"},
      {{"-O", "csv", "-o", "cap.sr"}, capture::Format::kCsv, "cap.sr"},
      {{"--output-format", "sr"}, capture::Format::kSigrok, "capture.sr"},
      {{"--output-format=sr", "--output-file=x.data"}, capture::Format::kSigrok, "x.data"},
  };
  for (const Case& c : cases) {
    Options o;
    std::string error;
    ASSERT_EQ(Parse(c.args, o, error), ParseResult::kOk) << error;
    EXPECT_EQ(o.format, c.format) << c.args[1];
    EXPECT_EQ(o.out, c.out) << c.args[1];
  }
}

// -d on Windows: the COM port as users write it.
TEST(CaptureComPort, NamesAsWindowsUsersWriteThem) {
  const struct {
    const char* device;
    int number;
  } cases[] = {{"COM4", 4},        {"com12", 12}, {"\\\\.\\COM200", 200},
               {"\\\\.\\com7", 7}, {"COM0", 0},   {"COM256", 0},
               {"COM", 0},         {"COM4x", 0},  {"/dev/ttyS0", 0},
               {"\\\\?\\COM4", 0}, {"LPT1", 0},   {"COM-1", 0}};
  for (const auto& c : cases) EXPECT_EQ(capture::ComNumberOf(c.device), c.number) << c.device;
}

// The copy's .cfg: the user's members as they were, only the port replaced;
// a file the plug-in could not use either is refused, not replaced by defaults.
TEST(CaptureComPort, TheUsersSettingsKeepAllButThePort) {
  const struct {
    const char* what;
    std::string cfg;
    bool exists;
    std::vector<std::string> present;  // in the written text; empty: refused
  } cases[] = {
      {"no file", "", false, {"\"ComPortNumber\" : 9"}},
      {"comments, other members",
       "// mine\n{ \"ComPortNumber\" : 3, /* x */ \"BufferSize\" : 2048, \"Note\" : \"a\" }",
       true,
       {"\"ComPortNumber\" : 9", "\"BufferSize\" : 2048", "\"Note\" : \"a\""}},
      {"Notepad's byte-order mark",
       "\xEF\xBB\xBF{\"TriggerLevel\" : 40}",
       true,
       {"\"TriggerLevel\" : 40", "\"ComPortNumber\" : 9"}},
      {"not JSON", "{ \"ComPortNumber\" : 3, ", true, {}},
      {"no object", "[3]", true, {}},
  };
  for (const auto& c : cases) {
    std::string error;
    const std::string text = capture::WithComPort(c.cfg, c.exists, 9, error);
    EXPECT_EQ(text.empty(), c.present.empty()) << c.what << ": " << text;
    EXPECT_EQ(error.empty(), !c.present.empty()) << c.what;
    for (const std::string& p : c.present)
      EXPECT_NE(text.find(p), std::string::npos) << c.what << ": " << p << " in " << text;
    EXPECT_EQ(text.find("\"ComPortNumber\" : 3"), std::string::npos) << c.what;
  }
}

TEST(CaptureOptions, ContinuousHasNoEndButTheLimit) {
  Options o;
  std::string error;
  ASSERT_EQ(Parse({"--continuous"}, o, error), ParseResult::kOk) << error;
  capture::CaptureInfo info;
  info.buffers = capture::BuffersWanted(o, 1024);
  EXPECT_TRUE(info.Continuous());
  EXPECT_TRUE(std::isinf(capture::DefaultTimeLimit(info)));
}

TEST(CaptureOptions, HelpAndVersionAnswerAtOnce) {
  Options o;
  std::string error;
  EXPECT_EQ(Parse({"--buffers", "3", "--help"}, o, error), ParseResult::kHelp);
  EXPECT_EQ(Parse({"-V"}, o, error), ParseResult::kVersion);
}

// The default limit must leave room for what was asked: the largest buffers
// and long runs once ended early with "time limit reached".
TEST(CaptureTimeLimit, CoversTheSignalAskedForInEveryMode) {
  for (int mode : {0, 1, 2, 3})
    for (int size : {1024, 32768})
      for (int buffers : {1, 4, 1000}) {
        capture::CaptureInfo info;
        info.modeIndex = mode;
        info.bufferSize = size;
        info.buffers = buffers;
        double signal = static_cast<double>(size) * buffers / capture::kSampleRate;
        double wait = mode == 3 ? 1.0 : 4.0;  // auto waits up to three buffer lengths per buffer
        EXPECT_GE(capture::DefaultTimeLimit(info), signal * wait + 10)
            << "mode " << mode << ", " << buffers << " x " << size;
      }
}

TEST(CapturePlot, QuotesSurviveInGnuplotNames) {
  EXPECT_EQ(capture::GnuplotQuoted("plain.csv"), "'plain.csv'");
  EXPECT_EQ(capture::GnuplotQuoted("it's.csv"), "'it''s.csv'");
  EXPECT_EQ(capture::GnuplotQuoted("C:\\a \"b\".csv"), "'C:\\a \"b\".csv'");
}

}  // namespace
