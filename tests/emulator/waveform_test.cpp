#include "waveform/waveform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

namespace {

using waveform::Component;
using waveform::Generator;
using waveform::Kind;

Generator make(std::initializer_list<Component> parts) {
  Generator g;
  for (const Component& c : parts) EXPECT_TRUE(g.add(c));
  return g;
}

std::int16_t one(const Generator& g, std::uint64_t index, double rate) {
  std::int16_t v = 0x5a5a;
  EXPECT_EQ(g.render(&v, 1, index, rate), 1u);
  return v;
}

// The host lists the first five by these exact names; the plug-in's
// configuration refers to them by name.
TEST(WaveformNames, TableIsExactAndOrdered) {
  const std::vector<std::string> expected = {"none",  "DC offset", "Sinus", "Square",
                                             "Noise", "Triangle",  "Ramp"};
  ASSERT_EQ(waveform::kKindNames.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(waveform::kKindNames[i], expected[i]);
    EXPECT_EQ(waveform::kind_name(static_cast<Kind>(i)), expected[i]);
  }
  EXPECT_STREQ(waveform::kind_name(static_cast<Kind>(200)), "?");
  EXPECT_EQ(waveform::kBasicKindCount, 5u);
}

// Built at compile time, so a static instance in the plug-in involves no
// run-time initialisation at all.
constexpr Generator kBuiltin = waveform::basic_generator();
static_assert(kBuiltin.size() == waveform::kBasicKindCount);

TEST(WaveformBasicList, HoldsOneOfEachBasicKindInOrder) {
  ASSERT_EQ(kBuiltin.size(), 5u);
  for (std::size_t i = 0; i < kBuiltin.size(); ++i)
    EXPECT_EQ(kBuiltin[i].kind, static_cast<Kind>(i));
  std::vector<std::int16_t> buf(1000);
  EXPECT_EQ(kBuiltin.render(buf.data(), buf.size(), 0, 5720.0), buf.size());
}

struct PointCase {
  const char* name;
  Component c;
  std::uint64_t index;
  int expected;
};

// Rate 1000 and 10 Hz: one period is 100 samples.
const PointCase kPoints[] = {
    {"none ignores its fields", {Kind::None, 100, 50, 10}, 3, 0},
    {"dc is its offset", {Kind::DcOffset, 99, 512, 10}, 7, 512},
    {"sine starts at offset", {Kind::Sinus, 300, 512, 10}, 0, 512},
    {"sine peak", {Kind::Sinus, 300, 512, 10}, 25, 812},
    {"sine half period", {Kind::Sinus, 300, 512, 10}, 50, 512},
    {"sine trough", {Kind::Sinus, 300, 512, 10}, 75, 212},
    {"sine next period", {Kind::Sinus, 300, 512, 10}, 125, 812},
    {"sine phase quarter", {Kind::Sinus, 300, 512, 10, 0.25}, 0, 812},
    {"square high first half", {Kind::Square, 100, 500, 10}, 0, 600},
    {"square high until half", {Kind::Square, 100, 500, 10}, 49, 600},
    {"square low second half", {Kind::Square, 100, 500, 10}, 50, 400},
    {"square low at end", {Kind::Square, 100, 500, 10}, 99, 400},
    {"square high again", {Kind::Square, 100, 500, 10}, 100, 600},
    {"square 10 % high: last high", {Kind::Square, 100, 500, 10, 0, 1, 1024, 0.1}, 9, 600},
    {"square 10 % high: first low", {Kind::Square, 100, 500, 10, 0, 1, 1024, 0.1}, 10, 400},
    {"square 90 % high: last high", {Kind::Square, 100, 500, 10, 0, 1, 1024, 0.9}, 89, 600},
    {"square 90 % high: low after it", {Kind::Square, 100, 500, 10, 0, 1, 1024, 0.9}, 91, 400},
    {"triangle start", {Kind::Triangle, 100, 0, 10}, 0, 0},
    {"triangle rising", {Kind::Triangle, 100, 0, 10}, 10, 40},
    {"triangle peak", {Kind::Triangle, 100, 0, 10}, 25, 100},
    {"triangle falling", {Kind::Triangle, 100, 0, 10}, 60, -40},
    {"triangle trough", {Kind::Triangle, 100, 0, 10}, 75, -100},
    {"ramp ignores amplitude and offset", {Kind::Ramp, 300, 512, 10, 0, 1, 1024}, 1030, 6},
    {"ramp other modulus", {Kind::Ramp, 0, 0, 0, 0, 1, 7}, 20, 6},
    {"ramp modulus zero is default", {Kind::Ramp, 0, 0, 0, 0, 1, 0}, 1025, 1},
};

TEST(WaveformComponents, ValuesAtKnownPoints) {
  for (const PointCase& p : kPoints) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(one(make({p.c}), p.index, 1000.0), p.expected);
  }
}

TEST(WaveformSum, AddsComponents) {
  const Generator g =
      make({{Kind::DcOffset, 0, 512}, {Kind::Sinus, 300, 0, 10}, {Kind::Square, 100, 0, 10}});
  EXPECT_EQ(one(g, 0, 1000.0), 612);
  EXPECT_EQ(one(g, 25, 1000.0), 912);
  EXPECT_EQ(one(g, 75, 1000.0), 112);
  EXPECT_DOUBLE_EQ(g.value_at(25, 1000.0), 912.0);
}

struct ClampCase {
  const char* name;
  std::vector<Component> parts;
  int expected;
};

TEST(WaveformSum, ClampsTheTotalToInt16) {
  const ClampCase cases[] = {
      {"above", {{Kind::DcOffset, 0, 40000}}, 32767},
      {"below", {{Kind::DcOffset, 0, -40000}}, -32768},
      {"sum above though parts fit",
       {{Kind::DcOffset, 0, 20000}, {Kind::DcOffset, 0, 20000}},
       32767},
      {"parts beyond range cancelling",
       {{Kind::DcOffset, 0, 40000}, {Kind::DcOffset, 0, -30000}},
       10000},
      {"huge ramp", {{Kind::Ramp, 0, 0, 0, 0, 1, 4000000000u}}, 32767},
      {"rounds to nearest", {{Kind::DcOffset, 0, 10.6}, {Kind::DcOffset, 0, -0.2}}, 10},
  };
  for (const ClampCase& c : cases) {
    SCOPED_TRACE(c.name);
    Generator g;
    for (const Component& part : c.parts) g.add(part);
    EXPECT_EQ(one(g, 40000, 1000.0), c.expected);
  }
}

Generator busy_signal() {
  return make({{Kind::Sinus, 200, 500, 50, 0.1},
               {Kind::Square, 40, 0, 13},
               {Kind::Triangle, 30, 0, 7},
               {Kind::Noise, 25, 0, 0, 0, 42},
               {Kind::Ramp, 0, 0, 0, 0, 1, 97}});
}

// The emulator asks for a chunk per tick; the joined chunks must be the
// same stream as one long render.
TEST(WaveformStream, ChunksJoinSeamlessly) {
  const Generator g = busy_signal();
  const std::uint64_t start = 123456789;
  std::vector<std::int16_t> whole(20000), pieces(20000);
  ASSERT_EQ(g.render(whole.data(), whole.size(), start, 5720.0), whole.size());
  const std::size_t sizes[] = {1, 7, 1000, 4096, 333, 2, 14561};
  std::size_t at = 0;
  for (const std::size_t n : sizes) {
    ASSERT_EQ(g.render(pieces.data() + at, n, start + at, 5720.0), n);
    at += n;
  }
  ASSERT_EQ(at, pieces.size());
  EXPECT_EQ(whole, pieces);
}

TEST(WaveformStream, RampCountsThroughEveryIndexOnce) {
  const Generator g = make({{Kind::Ramp}});
  std::vector<std::int16_t> buf(3000);
  ASSERT_EQ(g.render(buf.data(), buf.size(), 1000, 5720.0), buf.size());
  for (std::size_t i = 0; i < buf.size(); ++i)
    ASSERT_EQ(buf[i], static_cast<int>((1000 + i) % 1024)) << "at " << i;
}

TEST(WaveformRender, NeverWritesPastTheLimit) {
  const Generator g = make({{Kind::DcOffset, 0, 1}});
  const std::int16_t sentinel = -7;
  std::vector<std::int16_t> buf(waveform::kMaxSamples + 100, sentinel);
  EXPECT_EQ(g.render(buf.data(), buf.size(), 0, 5720.0), waveform::kMaxSamples);
  EXPECT_EQ(buf[waveform::kMaxSamples - 1], 1);
  for (std::size_t i = waveform::kMaxSamples; i < buf.size(); ++i)
    ASSERT_EQ(buf[i], sentinel) << "overrun at " << i;
}

TEST(WaveformRender, RefusesUnusableRequests) {
  const Generator g = make({{Kind::DcOffset, 0, 1}});
  std::int16_t v = -7;
  const double bad_rates[] = {0.0, -5720.0, std::nan(""), std::numeric_limits<double>::infinity()};
  for (const double rate : bad_rates) {
    EXPECT_EQ(g.render(&v, 1, 0, rate), 0u) << rate;
    EXPECT_EQ(v, -7);
  }
  EXPECT_EQ(g.render(nullptr, 10, 0, 5720.0), 0u);
  EXPECT_EQ(g.render(&v, 0, 0, 5720.0), 0u);
  EXPECT_EQ(v, -7);
}

TEST(WaveformNoise, DeterministicPerSeedAndBounded) {
  const Generator a = make({{Kind::Noise, 100, 500, 0, 0, 1}});
  const Generator b = make({{Kind::Noise, 100, 500, 0, 0, 2}});
  std::vector<std::int16_t> a1(waveform::kMaxSamples), a2(a1.size()), b1(a1.size());
  a.render(a1.data(), a1.size(), 77, 5720.0);
  a.render(a2.data(), a2.size(), 77, 5720.0);
  b.render(b1.data(), b1.size(), 77, 5720.0);
  EXPECT_EQ(a1, a2);
  EXPECT_NE(a1, b1);
  const auto [lo, hi] = std::minmax_element(a1.begin(), a1.end());
  EXPECT_GE(*lo, 400);
  EXPECT_LE(*hi, 600);
  EXPECT_LE(*lo, 405);  // spread over the whole band, not stuck
  EXPECT_GE(*hi, 595);
  double mean = 0;
  for (const auto v : a1) mean += v;
  mean /= static_cast<double>(a1.size());
  EXPECT_NEAR(mean, 500.0, 3.0);
  EXPECT_GT(std::set<std::int16_t>(a1.begin(), a1.end()).size(), 150u);
}

TEST(WaveformGenerator, HoldsAtMostItsCapacity) {
  Generator g;
  for (std::size_t i = 0; i < Generator::kCapacity; ++i) EXPECT_TRUE(g.add({Kind::DcOffset, 0, 1}));
  EXPECT_FALSE(g.add({Kind::DcOffset, 0, 1}));
  EXPECT_EQ(g.size(), Generator::kCapacity);
  EXPECT_EQ(one(g, 0, 5720.0), static_cast<int>(Generator::kCapacity));
  g.clear();
  EXPECT_EQ(g.size(), 0u);
  EXPECT_EQ(one(g, 0, 5720.0), 0);
}

TEST(WaveformUnits, ConverterRange) {
  EXPECT_EQ(waveform::kAdcMin, 0);
  EXPECT_EQ(waveform::kAdcMax, 1023);
}

}  // namespace
