// The plot script as gnuplot reads it: what the picture says (title, axis
// unit and range) and the order it draws in, for each kind of capture.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "capture/plot_script.h"
#include "temp_dir.h"
#include "whole_file.h"

namespace {

std::string Slurp(const std::string& path) { return testing_support::ReadWholeFile(path); }

// A buffer of `size` samples that opens with a rising edge through 50 %
// (512 counts), as the plug-in starts a triggered buffer.
capture::Buffer Rising(int size) {
  capture::Buffer b;
  for (int i = 0; i < size; ++i) b.samples.push_back(static_cast<int16_t>(500 + (i % 100)));
  b.samples[0] = 400, b.samples[1] = 510, b.samples[2] = 512, b.samples[3] = 600;
  return b;
}

std::string Script(int mode, int size, size_t buffers, double rate = capture::kSampleRate,
                   bool marked = false) {
  capture::CaptureInfo info;
  info.modeIndex = mode;
  info.bufferSize = size;
  info.levelPercent = 50;
  info.rate = rate;
  info.measured =
      "min 1.000 V, max 2.000 V, Vpp 1.000 V, mean 1.500 V, RMS 1.520 V, no period found";
  std::vector<capture::Buffer> list(buffers, Rising(size));
  if (marked) list.back().realigned = true;
  // A folder of its own: the cases run as processes side by side.
  testing_support::TempDir dir("voltlink-plot-test");
  std::string path = dir.path() + "/plot_script_test.gp";
  EXPECT_EQ(capture::WritePlotScript({"cap.csv", path, "cap.png", false}, info, list), "");
  return Slurp(path);
}

struct Case {
  const char* what;
  int mode, size;
  size_t buffers;
  std::vector<std::string> present, absent;
};

TEST(CapturePlot, SaysWhatWasCapturedInTheUnitThatReads) {
  const Case cases[] = {
      {"triggered, one short buffer: ms, with a margin before the trigger",
       1,
       1024,
       2,
       {"set xlabel 'time since the trigger (ms)'", "set xrange [-17.902", "trigger point",
        "normal mode, rising edge, level 50 %", "\\nmin 1.000 V"},
       {"(s)'"}},
      {"triggered, the longest buffer: seconds, not 5700 ms",
       2,
       32768,
       1,
       {"set xlabel 'time since the trigger (s)'", ":5.728671]"},
       {"(ms)'"}},
      {"free-run: no edge, no level, one trace",
       3,
       1024,
       2,
       {"voltlink capture: free-run, 5720 samples/s",
        "set xlabel 'time since the capture started (ms)'"},
       {"edge", "level", "trigger"}},
      {"free-run, long: seconds", 3, 8192, 2, {"time since the capture started (s)'"}, {"(ms)'"}},
  };
  for (const Case& c : cases) {
    std::string text = Script(c.mode, c.size, c.buffers);
    for (const std::string& p : c.present)
      EXPECT_NE(text.find(p), std::string::npos) << c.what << ": " << p;
    for (const std::string& a : c.absent)
      EXPECT_EQ(text.find(a), std::string::npos) << c.what << ": " << a;
  }
}

// Drawn first, the dashed level line sits behind every trace: a DC signal
// on the level stays visible.
TEST(CapturePlot, TheLevelLineIsDrawnFirstAndDashed) {
  std::string text = Script(1, 1024, 3);
  size_t plot = text.find("plot \\\n");
  ASSERT_NE(plot, std::string::npos);
  std::string first = text.substr(plot + 7, text.find('\n', plot + 7) - plot - 7);
  EXPECT_NE(first.find("title 'trigger level 3.30 V'"), std::string::npos) << first;
  EXPECT_NE(first.find("dashtype"), std::string::npos) << first;
}

// A rate measured off the nominal one rescales the time axis and is named.
TEST(CapturePlot, AMeasuredRateSetsTheTimeAxis) {
  std::string text = Script(1, 1024, 1, 6400.0);
  EXPECT_NE(text.find("6400 samples/s (measured)"), std::string::npos);
  EXPECT_NE(text.find(":160.000000]"), std::string::npos);  // 1024 samples at 6400/s
  text = Script(3, 1024, 2, 6400.0, true);
  EXPECT_NE(text.find("marked in the CSV"), std::string::npos);
  EXPECT_NE(text.find("(column(1)==1)"), std::string::npos);
}

// A marked buffer (here the last, realigned) is drawn once, in the marked
// series: a second trace of it under the orange one would give the legend an
// entry whose line cannot be seen.
TEST(CapturePlot, AMarkedBufferIsDrawnOnce) {
  const Case cases[] = {
      {"each buffer in the legend",
       1,
       1024,
       2,
       {"title 'buffer 0'", "title '1 buffer(s) marked in the CSV"},
       {"title 'buffer 1"}},
      {"buffers counted by how they started",
       1,
       1024,
       12,
       {"column(2)>0 && !(column(1)==11) ?", "title '11 buffers started at an edge'",
        "title '1 buffer(s) marked in the CSV"},
       {"title '12 buffers"}},
  };
  for (const Case& c : cases) {
    std::string text = Script(c.mode, c.size, c.buffers, capture::kSampleRate, true);
    for (const std::string& p : c.present)
      EXPECT_NE(text.find(p), std::string::npos) << c.what << ": " << p;
    for (const std::string& a : c.absent)
      EXPECT_EQ(text.find(a), std::string::npos) << c.what << ": " << a;
  }
}

}  // namespace
