// What a triggered capture that found no edge says: every cause it names
// follows from the samples seen, and a level inside the signal's range is
// never told to move inside it.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "capture_report.h"

namespace capture {
namespace {

const double kPi = std::acos(-1.0);

// The function gets time in seconds, sample i being at i / kSampleRate, and returns counts. Cases
// that need the sample's index multiply the time by kSampleRate again, and round it before a
// modulo because the product may not be a whole number. Nothing clamps the result, so a signal has
// to stay within the converter's counts by itself.
std::vector<int16_t> Samples(size_t n, const std::function<double(double)>& counts) {
  std::vector<int16_t> s(n);
  for (size_t i = 0; i < n; ++i)
    s[i] = static_cast<int16_t>(std::lround(counts(static_cast<double>(i) / kSampleRate)));
  return s;
}

// Swings around 512 counts, the 50 % level the cases trigger on, so an amplitude of 300 runs from
// 212 to 812 and crosses the level both ways. The lambda copies its arguments because it outlives
// this call.
std::function<double(double)> Sine(double hz, double amplitude) {
  return [=](double t) { return 512 + amplitude * std::sin(2 * kPi * hz * t); };
}

// The expected crossing counts follow from the signals. The spikes sit at samples 50, 150, up to
// 950 of 1024, which makes 10 rises; the slow fall from 800 passes 512 once, between samples 491
// and 492.
TEST(NoEdge, TheCauseFollowsFromTheSamplesSeen) {
  // Shared by both directions of the check: cases with the level outside the range or only
  // touching its top list it as expected, and the others must not contain it.
  const std::string outside = "give a --level inside that range";
  const struct {
    const char* what;
    int edge;  // 0 rising, 1 falling
    std::vector<std::vector<int16_t>> runs;
    std::vector<std::string> said;
    bool inside;   // the level lies strictly inside the signal's range
    int mode = 1;  // the host's index: 0 auto, 1 normal
  } cases[] = {
      {"below the level",
       0,
       {Samples(1024, [](double) { return 300; })},
       {"stayed between 1.93 V and 1.93 V", "the level is 50 % (3.30 V); " + outside},
       false},
      {"a sine whose tops touch the level",
       0,
       {Samples(4096, [](double t) { return 412 + 100 * std::sin(2 * kPi * 20 * t); })},
       {"the level, 50 % (3.30 V), is its highest value", "never passes it", outside},
       false},
      {"a slow fall while the trigger waits to rise",
       0,
       {Samples(1024, [](double t) { return 800 - 600 * t * kSampleRate / 1024; })},
       {"is inside it", "crossed the level falling 1 time(s) and never rising",
        "give --edge falling, or --mode auto"},
       true},
      {"a slow rise while the trigger waits to fall",
       1,
       {Samples(1024, [](double t) { return 200 + 600 * t * kSampleRate / 1024; })},
       {"is inside it", "crossed the level rising 1 time(s) and never falling",
        "give --edge rising, or --mode auto"},
       true},
      {"spikes across the level, each back within a sample",
       0,
       {Samples(1024, [](double t) { return std::lround(t * kSampleRate) % 100 == 50 ? 514 : 510; })},
       {"is inside it", "crossed the level rising 10 time(s)", "a spike or noise",
        "give --mode auto"},
       true},
      {"spikes in auto mode, which it is in",
       0,
       {Samples(1024, [](double t) { return std::lround(t * kSampleRate) % 100 == 50 ? 514 : 510; })},
       {"a spike or noise", "a level the signal passes for longer"},
       true,
       0},
      {"a 5 Hz sine of 50 counts: crossings that rest on the level are edges",
       0,
       {Samples(4096, Sine(5, 50))},
       {"is inside it", "rising edge(s) the trigger takes, yet none came"},
       true},
      {"each buffer on one side",
       1,
       {Samples(1024, [](double) { return 400; }), Samples(1024, [](double) { return 600; })},
       {"is inside it", "no buffer seen crosses it", "give a larger --buffer-size"},
       true},
      {"edges the rule takes",
       1,
       {Samples(1024, Sine(50, 300))},
       {"is inside it", "falling edge(s) the trigger takes, yet none came"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CaptureInfo info;
    info.modeIndex = c.mode;
    info.edge = c.edge;
    // The same level for every case: 512 of 1024 counts, told as 3.30 V.
    info.levelPercent = 50;
    const std::string text = DescribeNoEdge(info, c.runs, 6.0);
    // Fragments are searched for separately, so their order and the words between them are free.
    for (const std::string& s : c.said) {
      EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
    }
    if (c.inside) {
      EXPECT_EQ(text.find(outside), std::string::npos) << text;
    }
    // Advice to switch to the mode already in use would be no help.
    if (c.mode == 0) {
      EXPECT_EQ(text.find("--mode auto"), std::string::npos) << text;
    }
  }
}

}  // namespace
}  // namespace capture
