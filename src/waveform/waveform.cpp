#include "waveform/waveform.h"

#include <cmath>

namespace waveform {
namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

// Fraction of the current period at a sample index, in [0, 1).
double cycle_fraction(const Component& c, std::uint64_t index, double rate) {
  const double cycles = c.frequency * (static_cast<double>(index) / rate) + c.phase;
  const double frac = cycles - std::floor(cycles);
  return frac >= 1.0 ? 0.0 : frac;
}

double triangle_shape(double frac) {
  if (frac < 0.25) return 4.0 * frac;
  if (frac < 0.75) return 2.0 - 4.0 * frac;
  return 4.0 * frac - 4.0;
}

// splitmix64 finaliser: a stateless mix of (seed, index), so any chunk of
// the noise can be produced without replaying the ones before it.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

double noise_unit(std::uint32_t seed, std::uint64_t index) {
  const std::uint64_t bits = mix(mix(seed) ^ index);
  const double u = static_cast<double>(bits >> 11) * 0x1.0p-53;  // [0, 1)
  return 2.0 * u - 1.0;
}

double ramp_value(const Component& c, std::uint64_t index) {
  const std::uint64_t mod = c.modulus == 0 ? kDefaultRampModulus : c.modulus;
  return static_cast<double>(index % mod);
}

double periodic(const Component& c, std::uint64_t index, double rate) {
  const double frac = cycle_fraction(c, index, rate);
  double shape = 0.0;
  switch (c.kind) {
    case Kind::Sinus: shape = std::sin(kTwoPi * frac); break;
    case Kind::Square: shape = frac < c.duty ? 1.0 : -1.0; break;
    case Kind::Triangle: shape = triangle_shape(frac); break;
    default: break;
  }
  return c.offset + c.amplitude * shape;
}

double component_value(const Component& c, std::uint64_t index, double rate) {
  switch (c.kind) {
    case Kind::None: return 0.0;
    case Kind::DcOffset: return c.offset;
    case Kind::Sinus:
    case Kind::Square:
    case Kind::Triangle: return periodic(c, index, rate);
    case Kind::Noise: return c.offset + c.amplitude * noise_unit(c.seed, index);
    case Kind::Ramp: return ramp_value(c, index);
  }
  return 0.0;
}

std::int16_t to_int16(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 32767.0) return 32767;
  if (v <= -32768.0) return -32768;
  return static_cast<std::int16_t>(std::lround(v));
}

}  // namespace

const char* kind_name(Kind kind) {
  const auto i = static_cast<std::size_t>(kind);
  return i < kKindNames.size() ? kKindNames[i] : "?";
}

double Generator::value_at(std::uint64_t index, double sample_rate) const {
  double sum = 0.0;
  for (const Component& c : *this) sum += component_value(c, index, sample_rate);
  return sum;
}

std::size_t Generator::render(std::int16_t* out, std::size_t count, std::uint64_t start,
                              double sample_rate) const {
  if (out == nullptr || !std::isfinite(sample_rate) || sample_rate <= 0.0) return 0;
  const std::size_t n = count < kMaxSamples ? count : kMaxSamples;
  for (std::size_t i = 0; i < n; ++i) out[i] = to_int16(value_at(start + i, sample_rate));
  return n;
}

}  // namespace waveform
