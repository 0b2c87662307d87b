// Synthetic signals in converter counts, shared by the plug-in's built-in
// generator and the device emulator. Portable C++17: no OS headers, no I/O,
// no global state, so a generator may live in a static object.
#ifndef VOLTLINK_WAVEFORM_WAVEFORM_H
#define VOLTLINK_WAVEFORM_WAVEFORM_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "protocol/bitbang_wire.h"

namespace waveform {

// The converter's range, as its counts cross the wire; signals are clamped
// to that.
constexpr int kAdcMin = 0;
constexpr int kAdcMax = bitbang::kMaxCount;

// Largest chunk one render call fills; larger requests are clamped.
constexpr std::size_t kMaxSamples = 32768;
constexpr std::uint32_t kDefaultRampModulus = 1024;

// The first five are the host-visible kinds, in the order the host lists
// them; Triangle and Ramp exist for the emulator.
enum class Kind : std::uint8_t {
  None,
  DcOffset,
  Sinus,
  Square,
  Noise,
  Triangle,
  Ramp,
};

constexpr std::size_t kKindCount = 7;
constexpr std::size_t kBasicKindCount = 5;

constexpr std::array<const char*, kKindCount> kKindNames = {
    "none", "DC offset", "Sinus", "Square", "Noise", "Triangle", "Ramp",
};

// Display name of a kind; "?" for a value outside the enum.
const char* kind_name(Kind kind);

// One additive term of a signal.
//  None      contributes 0.
//  DcOffset  contributes offset.
//  Sinus, Square, Triangle: offset + amplitude * shape(frequency, phase),
//            every shape starting at 0 (Square at +1) and rising; Square
//            is +1 for the first `duty` of each period, -1 for the rest.
//  Noise     offset + amplitude * u, u uniform in [-1, 1), drawn from a
//            counter-based generator keyed by seed and sample index.
//  Ramp      sample index modulo `modulus` (0 means the default);
//            amplitude and offset are ignored.
// phase is a fraction of one period, added to the elapsed periods.
struct Component {
  Kind kind = Kind::None;
  double amplitude = 0.0;
  double offset = 0.0;
  double frequency = 0.0;
  double phase = 0.0;
  std::uint32_t seed = 1;
  std::uint32_t modulus = kDefaultRampModulus;
  double duty = 0.5;  // Square: the share of each period at +1
};

// A fixed-capacity list of components. Constexpr-constructible and
// allocation-free so a static instance is constant-initialised.
class Generator {
 public:
  static constexpr std::size_t kCapacity = 8;

  constexpr Generator() = default;

  // False when the list is full.
  constexpr bool add(const Component& c) {
    if (count_ >= kCapacity) return false;
    items_[count_++] = c;
    return true;
  }
  constexpr void clear() { count_ = 0; }
  constexpr std::size_t size() const { return count_; }
  constexpr const Component& operator[](std::size_t i) const { return items_[i]; }
  constexpr const Component* begin() const { return items_.data(); }
  constexpr const Component* end() const { return items_.data() + count_; }

  // Fills out[0..n) with the sum of all components at sample indices
  // start, start+1, ..., rounded and clamped to the int16 range, where
  // n = min(count, kMaxSamples). Returns n, or 0 when out is null or the
  // rate is not a positive finite number. The result depends only on the
  // indices, so consecutive chunks join into one continuous stream.
  std::size_t render(std::int16_t* out, std::size_t count, std::uint64_t start,
                     double sample_rate) const;

  // The unclamped sum at one sample index.
  double value_at(std::uint64_t index, double sample_rate) const;

 private:
  std::array<Component, kCapacity> items_{};
  std::size_t count_ = 0;
};

// One entry of each host-visible kind with the defaults the host shows.
constexpr Generator basic_generator() {
  Generator g;
  g.add(Component{Kind::None, 0.0, 0.0, 0.0, 0.0, 1, kDefaultRampModulus});
  g.add(Component{Kind::DcOffset, 0.0, 512.0, 0.0, 0.0, 1, kDefaultRampModulus});
  g.add(Component{Kind::Sinus, 300.0, 0.0, 50.0, 0.0, 1, kDefaultRampModulus});
  g.add(Component{Kind::Square, 100.0, 0.0, 10.0, 0.0, 1, kDefaultRampModulus});
  g.add(Component{Kind::Noise, 10.0, 0.0, 0.0, 0.0, 1, kDefaultRampModulus});
  return g;
}

}  // namespace waveform

#endif  // VOLTLINK_WAVEFORM_WAVEFORM_H
