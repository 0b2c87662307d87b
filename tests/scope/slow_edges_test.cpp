// Edges of slow and noisy signals, and edges that span two blocks: each
// shape fed whole, split at every sample, and in blocks of one to four
// samples, for both edges; the buffer must begin at the shape's documented
// sample, once, or not at all.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "assembly_harness.h"
#include "waveform/waveform.h"

namespace acquisition_test {
namespace {

using voltlink::TriggerMode;

constexpr int16_t kLevel = 512;
constexpr int16_t kBelow = 500, kAbove = 530;

// Rising shapes; the falling ones are their mirror images about the level.
struct Shape {
  std::string name;
  std::vector<int16_t> samples;
  std::optional<uint32_t> start;  // the buffer's first sample
  // A fast edge whose next window is one too: split right after the first
  // window's first sample, the buffer begins at the second window, which
  // lies wholly in the later block (as it always did).
  bool nextWindowFast = false;
};

std::vector<int16_t> Repeat(int16_t value, uint32_t n) { return std::vector<int16_t>(n, value); }

std::vector<int16_t> Join(std::initializer_list<std::vector<int16_t>> parts) {
  std::vector<int16_t> all;
  for (const std::vector<int16_t>& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// A ramp of 0.1 count a sample through the level with +-1 count of noise:
// it dithers across the level for some 20 samples. The first edge is a rest
// (samples 23..27 at the level, reached from 511), three samples before the
// first one above it (513 at 28).
const std::vector<int16_t> kNoisyCrossing = {
    508, 510, 508, 510, 509, 511, 511, 509, 509, 511, 511, 511, 509, 510, 509,
    511, 512, 510, 512, 510, 512, 510, 511, 512, 512, 512, 512, 512, 513, 512,
    512, 512, 511, 511, 513, 511, 512, 514, 513, 514, 513, 513, 514, 513, 513,
    515, 513, 513, 515, 514, 513, 514, 513, 514, 514, 513, 516, 514, 516, 516};

std::vector<Shape> Shapes() {
  const std::vector<int16_t> below = Repeat(kBelow, 10), above = Repeat(kAbove, 10);
  std::vector<Shape> shapes = {
      {"FastEdge", Join({below, above}), 8},
      {"OneNoisySampleAbove", Join({below, {kAbove}, below}), std::nullopt},
      {"TwoSamplesAboveAreAFastEdge", Join({below, {kAbove, kAbove}, below}), 8},
      {"NoisySlowCrossing", Join({below, kNoisyCrossing, above}), 10 + 25},
      {"OnlyTheLevelFromTheStart", Repeat(kLevel, 40), std::nullopt},
      // Nothing before the stream is known: no side to have come from.
      {"RestAtTheStreamsStart", Join({Repeat(kLevel, 10), above}), std::nullopt},
  };
  // A fast edge with one sample on the level starts at the first of its two
  // samples below; a rest of two or more, three samples before the first
  // one above: both are three samples before it.
  for (uint32_t p = 1; p <= 50; ++p)
    shapes.push_back({"Rests" + std::to_string(p) + "OnTheLevel",
                      Join({below, Repeat(kLevel, p), above}), 10 + p - 3, p == 1});
  for (uint32_t p : {1u, 2u, 3u, 10u, 50u}) {
    const std::string n = std::to_string(p);
    shapes.push_back(
        {"Touches" + n + "FromBelow", Join({below, Repeat(kLevel, p), below}), std::nullopt});
    shapes.push_back(
        {"Touches" + n + "FromAbove", Join({above, Repeat(kLevel, p), above}), std::nullopt});
    // The same with samples below later in the block: no block-wide test
    // rules the rest out.
    shapes.push_back({"Touches" + n + "FromAboveThenFalls",
                      Join({above, Repeat(kLevel, p), above, below}), std::nullopt});
  }
  return shapes;
}

struct Case {
  Shape shape;
  uint8_t type;  // 0 rising, 1 falling
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.shape.name; }

std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (const Shape& s : Shapes()) {
    cases.push_back({s, 0});
    Case falling{s, 1};
    falling.shape.name += "Falling";
    for (int16_t& v : falling.shape.samples) v = static_cast<int16_t>(2 * kLevel - v);
    cases.push_back(falling);
  }
  return cases;
}

// Feeds the shape in the blocks `sizes` gives, then its last sample on
// until every window has been examined; checks the one buffer (or none).
void FeedAndCheck(const Case& c, const std::vector<uint32_t>& sizes,
                  std::optional<uint32_t> start) {
  ScopeSetup setup;
  setup.type = c.type;
  setup.level = kLevel;
  AssemblyHarness h(setup);
  const std::vector<int16_t>& s = c.shape.samples;
  size_t at = 0;
  for (uint32_t n : sizes) {
    h.Feed({s.begin() + at, s.begin() + at + n});
    at += n;
  }
  h.Feed(Repeat(s.back(), kMaxBlock));
  EXPECT_FALSE(h.badRun());

  uint32_t triggers = 0;
  for (const Event& e : h.events()) triggers += e.kind == Event::kTrigger;
  if (!start) {
    EXPECT_EQ(triggers, 0u) << h.Trace();
    return;
  }
  ASSERT_EQ(triggers, 1u) << h.Trace();
  const std::vector<int16_t> data = h.AllData();
  const std::vector<int16_t> expected(s.begin() + *start, s.end());
  ASSERT_GE(data.size(), expected.size());
  EXPECT_EQ(std::vector<int16_t>(data.begin(), data.begin() + expected.size()), expected)
      << "the buffer does not begin at sample " << *start << ": " << h.Trace();
}

class SlowEdges : public testing::TestWithParam<Case> {};

TEST_P(SlowEdges, BeginTheBufferAtTheirSampleWhereverTheBlocksEnd) {
  const Case& c = GetParam();
  const uint32_t length = static_cast<uint32_t>(c.shape.samples.size());
  {
    SCOPED_TRACE("one block");
    FeedAndCheck(c, {length}, c.shape.start);
  }
  for (uint32_t k = 1; k < length; ++k) {
    SCOPED_TRACE("split after sample " + std::to_string(k - 1));
    std::optional<uint32_t> start = c.shape.start;
    if (start && c.shape.nextWindowFast && k == *start + 1) start = *start + 1;
    FeedAndCheck(c, {k, length - k}, start);
  }
  // Blocks of at most four samples hold no window of their own: every
  // window spans blocks.
  for (uint32_t b = 1; b <= 4; ++b) {
    SCOPED_TRACE("blocks of " + std::to_string(b));
    std::vector<uint32_t> sizes(length / b, b);
    if (length % b) sizes.push_back(length % b);
    FeedAndCheck(c, sizes, c.shape.start);
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, SlowEdges, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& info) {
                           return info.param.shape.name;
                         });

// The emulator's slow sine (1 Hz, no noise, in 8192-sample buffers): each
// crossing rests three samples on the level. The first, at the stream's
// start, has nothing before it; the one a second later starts a buffer; the
// next lies inside that buffer; the one after starts the next.
TEST(SlowSine, EveryRisingCrossingAfterTheLastBufferStartsOne) {
  waveform::Generator g;
  g.add({waveform::Kind::Sinus, 300.0, 512.0, 1.0});
  const double rate = 5720;
  std::vector<int16_t> stream(4 * 5720);
  g.render(stream.data(), stream.size(), 0, rate);

  ScopeSetup setup;
  setup.bufferSize = 8192;
  AssemblyHarness h(setup);
  constexpr uint32_t kBlock = 500;
  for (size_t at = 0; at < stream.size(); at += kBlock)
    h.Feed({stream.begin() + at, stream.begin() + std::min(at + kBlock, stream.size())});
  ASSERT_FALSE(h.badRun());
  // Where each buffer begins in the stream: its block's end less what the
  // buffer took of that block and of the one before (the lead).
  std::vector<uint64_t> where;
  const std::vector<Event>& events = h.events();
  for (size_t k = 0; k < events.size(); ++k) {
    if (events[k].kind != Event::kTrigger) continue;
    uint64_t taken = 0;
    for (size_t j = k + 1; j < events.size() && events[j].block == events[k].block; ++j)
      taken += events[j].samples.size();
    where.push_back((events[k].block + 1) * uint64_t(kBlock) - taken);
  }
  EXPECT_EQ(where, (std::vector<uint64_t>{5719, 17159}));
  EXPECT_EQ(stream[5718], 511);
  EXPECT_EQ(std::vector<int16_t>(stream.begin() + 5719, stream.begin() + 5723),
            (std::vector<int16_t>{512, 512, 512, 513}));
}

// A ramp with a period of 1024 samples in blocks of 512: every crossing of
// 512 lies across a block boundary (510, 511 | 512, 513), which once never
// triggered. Each starts a buffer now, the next right after the last.
TEST(BlockBoundaryRamp, EveryCrossingStartsABuffer) {
  AssemblyHarness h;  // normal mode, rising, level 512, buffers of 1024
  for (uint64_t at = 0; at < 8 * 512; at += 512) h.Feed(Sawtooth(at, 512, 1024));
  ASSERT_FALSE(h.badRun());
  EXPECT_EQ(h.Trace(), "| T D2 D512 | D510 | T D2 D512 | D510 | T D2 D512 | D510 | T D2 D512 |");
  const std::vector<int16_t> data = h.AllData();
  EXPECT_EQ(std::vector<int16_t>(data.begin(), data.begin() + 4),
            (std::vector<int16_t>{510, 511, 512, 513}));
}

}  // namespace
}  // namespace acquisition_test
