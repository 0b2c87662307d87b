// The live page's controls as the plug-in sees them (a stand-in plug-in that
// records each call), and the edges the page places its trigger on.
#include <gtest/gtest.h>

#include <vector>

#include "live/controls.h"
#include "live/stream_edges.h"
#include "signal_scale.h"

namespace capture::live {
namespace {

std::vector<uint32_t> g_modes;  // each SetTriggerMode, in order
std::vector<uint32_t> g_runs;

int32_t VL_STDCALL SetMode(uint32_t index) { return g_modes.push_back(index), 0; }
int32_t VL_STDCALL RunIt(uint32_t value) { return g_runs.push_back(value), 0; }
int32_t VL_STDCALL Accept(int32_t) { return 0; }
int32_t VL_STDCALL AcceptSource(int32_t, uint32_t) { return 0; }
int32_t VL_STDCALL AcceptSize(uint32_t) { return 0; }

class StandIn : public testing::Test {
 protected:
  void SetUp() override {
    g_modes.clear();
    g_runs.clear();
    p_.SetTriggerMode = SetMode;
    p_.Run = RunIt;
    p_.SetTriggerLevel = Accept;
    p_.SetTriggerSource = AcceptSource;
    p_.SetBufferSize = AcceptSize;
    LiveSettings s;
    s.levelPercent = 50;
    LiveFeed::Get().Start(
        {}, s, [](std::shared_ptr<const LiveBuffer>) {}, nullptr);
  }
  void TearDown() override { LiveFeed::Get().Stop(); }
  std::string Send(Controls& c, const char* body) {
    ControlReply r = c.Handle(body);
    return r.status == 200 ? "" : r.json;
  }
  PluginLibrary p_{};
};

TEST_F(StandIn, RunAfterSingleRunsTheModeThatRanBeforeIt) {
  Controls c(p_, LiveFeed::Get(), {}, nullptr);
  ASSERT_EQ(Send(c, R"({"mode":"normal"})"), "");
  ASSERT_EQ(Send(c, R"({"action":"single"})"), "");
  ASSERT_EQ(Send(c, R"({"action":"single"})"), "");  // a second Single keeps "normal" to go back to
  ASSERT_EQ(Send(c, R"({"action":"run"})"), "");
  EXPECT_EQ(g_modes, (std::vector<uint32_t>{1, 2, 2, 1}));
  EXPECT_EQ(LiveFeed::Get().Settings().modeIndex, 1);
  EXPECT_EQ(g_runs.back(), 1u);
  // Single chosen as the mode itself is what Run runs.
  ASSERT_EQ(Send(c, R"({"mode":"single"})"), "");
  ASSERT_EQ(Send(c, R"({"action":"run"})"), "");
  EXPECT_EQ(LiveFeed::Get().Settings().modeIndex, 2);
}

// The page's limits are the command line's: a level no sample can cross is
// refused in the modes that wait for an edge, and nothing is changed.
TEST_F(StandIn, ALevelNothingCrossesIsRefusedWhereAnEdgeIsAwaited) {
  const struct {
    const char* body;
    bool refused;
  } cases[] = {
      {R"({"mode":"normal","level":0})", true},       {R"({"mode":"normal","level":100})", true},
      {R"({"mode":"single","level":-40})", true},     {R"({"mode":"normal","level":1})", false},
      {R"({"mode":"normal","level":99})", false},     {R"({"mode":"auto","level":0})", false},
      {R"({"mode":"free-run","level":-100})", false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.body);
    Controls c(p_, LiveFeed::Get(), {}, nullptr);
    g_modes.clear();
    const std::string error = Send(c, k.body);
    EXPECT_EQ(!error.empty(), k.refused) << error;
    if (k.refused) {
      EXPECT_NE(error.find("is never crossed"), std::string::npos) << error;
      EXPECT_NE(error.find("set a level between 1 and 99"), std::string::npos) << error;
      EXPECT_TRUE(g_modes.empty()) << "a refused request reached the plug-in";
    }
  }
  // Single from normal at a level of 0 is refused too; from auto at 0 as well.
  Controls c(p_, LiveFeed::Get(), {}, nullptr);
  ASSERT_EQ(Send(c, R"({"mode":"auto","level":0})"), "");
  EXPECT_NE(Send(c, R"({"action":"single"})"), "");
}

TEST_F(StandIn, ARateIsOneThePluginOffers) {
  DeviceOffer offer;
  offer.rates = {5720};
  Controls c(p_, LiveFeed::Get(), offer, nullptr);
  const std::string error = Send(c, R"({"rate":9000})");
  EXPECT_NE(error.find("the plug-in offers 5720 samples/s, not 9000"), std::string::npos) << error;
}

// A free-running stream cut into buffers: every edge the plug-in's rule
// finds in the whole stream is found once, wherever the cuts fall.
TEST(StreamEdges, EachEdgeOfTheStreamIsFoundOnceWhereverTheBuffersAreCut) {
  const int32_t level = LevelCounts(50);
  const auto rest = [&](std::vector<int16_t>& s, int n) { s.insert(s.end(), n, level); };
  // A square wave 0/800 with a ramp on each edge (the rule's fast edge
  // needs four samples), then a slow one that rests on the level between
  // its sides (an edge too), then a touch of the level from below (none).
  std::vector<int16_t> stream;
  for (int period = 0; period < 12; ++period) {
    for (int16_t v : {100, 300, 600, 700}) stream.push_back(v);
    for (int i = 0; i < 9 + period; ++i) stream.push_back(800);
    for (int16_t v : {700, 600, 300, 100}) stream.push_back(v);
    for (int i = 0; i < 7; ++i) stream.push_back(0);
    rest(stream, 3 + period);
    stream.insert(stream.end(), 4, 800);
    rest(stream, 3 + period);
    stream.insert(stream.end(), 4, 0);
    rest(stream, 5);
    stream.insert(stream.end(), 4, 0);
  }
  for (int edge : {0, 1}) {
    std::vector<int> whole = StreamEdges().Find(stream, level, edge, false);
    EXPECT_EQ(whole.size(), 24u) << "edge " << edge;
    for (size_t cut : {1u, 2u, 5u, 17u, 64u}) {
      SCOPED_TRACE(cut);
      StreamEdges edges;
      std::vector<int> found;
      for (size_t at = 0; at < stream.size(); at += cut) {
        std::vector<int16_t> part(stream.begin() + at,
                                  stream.begin() + std::min(stream.size(), at + cut));
        for (int i : edges.Find(part, level, edge, at > 0))
          found.push_back(static_cast<int>(at) + i);
      }
      EXPECT_EQ(found, whole);
    }
  }
  // A buffer that does not follow on is not joined to the one before.
  StreamEdges edges;
  edges.Find({100, 300, 600}, level, 0, false);
  EXPECT_TRUE(edges.Find({700, 800, 800}, level, 0, false).empty());
}

}  // namespace
}  // namespace capture::live
