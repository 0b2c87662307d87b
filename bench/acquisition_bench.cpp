// Block processing cost in each kind of work it does, against a plain copy
// of the same bytes timed in the same run, and the heap allocations made per
// block (counted by replacing the global allocator). A self-timed loop, so
// the same program runs natively and as the i686 build under Wine.
//
//   acquisition_bench [--short]
//
// Each case is timed over whole passes through a 64-block stream; the
// stream is put back (completed buffers move their leftover samples) between
// passes, outside the timed region. A pass of the reference (memcpy of the
// same bytes) runs before each pass of a case, so both see the same clock
// speed and neighbours; each case's ratio is to its own reference. Figures
// are the medians of the passes.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <vector>

#include "protocol/bitbang_wire.h"
#include "scope/param_slots.h"
#include "scope/scope_device.h"
#include "session/framing.h"

namespace {
std::atomic<uint64_t> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using voltlink::BusPirateScope;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kBlock = 512;
constexpr uint32_t kBlocks = 64;  // 64 KiB of stream: stays in cache for every case
constexpr int32_t kLevel = 512;

enum class Signal { Flat, BelowLevel, Crossing, Sawtooth, OnLevel, RestsFromAbove };

std::vector<int16_t> MakeStream(Signal signal) {
  std::vector<int16_t> s(kBlock * kBlocks);
  std::mt19937 rng(1);
  for (size_t i = 0; i < s.size(); ++i) {
    switch (signal) {
      case Signal::Flat: s[i] = 300; break;  // one value, below the level
      case Signal::BelowLevel:
        s[i] = int16_t(rng() % 500);
        break;  // noise that never reaches 512
      // On both sides of the level at every step yet no edge (no two samples
      // in a row on or below it): the min/max pass cannot rule the block
      // out, so every window is searched.
      case Signal::Crossing:
        s[i] = int16_t(i % 2 ? kLevel + 1 + rng() % 100 : kLevel - 1 - rng() % 100);
        break;
      case Signal::Sawtooth:
        s[i] = int16_t(i % 1000);
        break;  // one rising edge per 1000
      // Resting on the level: no sample beyond it, so no edge, but the end
      // of each block is looked for the last sample off the level.
      case Signal::OnLevel: s[i] = kLevel; break;
      // Rests of three samples on the level reached from above, between
      // samples on both sides: rests everywhere, none a rising edge.
      case Signal::RestsFromAbove: {
        const int16_t cycle[] = {kLevel + 5, kLevel, kLevel, kLevel, kLevel + 5, kLevel - 5};
        s[i] = cycle[i % 6];
        break;
      }
    }
  }
  return s;
}

volatile int16_t sink;
void TakeData(const int16_t* samples, uint32_t) { sink = samples[0]; }
void TakeTrigger() {}

struct Figure {
  double nsPerBlock;
  double allocsPerBlock;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A case's figure and that of the reference timed alongside it.
struct Timed {
  Figure work;
  Figure reference;
};

template <typename Pass>
double TimeOnePass(Pass& pass, uint64_t* allocs) {
  uint64_t before = allocations.load(std::memory_order_relaxed);
  auto start = Clock::now();
  pass();
  auto end = Clock::now();
  *allocs += allocations.load(std::memory_order_relaxed) - before;
  return std::chrono::duration<double, std::nano>(end - start).count() / kBlocks;
}

// The reference: a copy of each block's bytes.
struct CopyPass {
  std::vector<int16_t> from = MakeStream(Signal::Sawtooth);
  std::vector<int16_t> out = std::vector<int16_t>(kBlock);
  void operator()() {
    for (uint32_t k = 0; k < kBlocks; ++k) {
      std::memcpy(out.data(), from.data() + size_t(k) * kBlock, kBlock * sizeof(int16_t));
      sink = out[k % kBlock];
    }
  }
};

// `restore` puts the case's input back before each of its passes, untimed.
template <typename Restore, typename Pass>
Timed TimeInterleaved(int passes, Restore restore, Pass pass) {
  CopyPass copy;
  std::vector<double> work, reference;
  uint64_t workAllocs = 0, referenceAllocs = 0;
  for (int p = 0; p < passes; ++p) {
    reference.push_back(TimeOnePass(copy, &referenceAllocs));
    restore();
    work.push_back(TimeOnePass(pass, &workAllocs));
  }
  double blocks = double(passes) * kBlocks;
  return {{Median(work), double(workAllocs) / blocks},
          {Median(reference), double(referenceAllocs) / blocks}};
}

void Prepare(BusPirateScope& scope, voltlink::TriggerMode mode) {
  scope.dataHook = TakeData;
  scope.triggerHook = TakeTrigger;
  scope.SetTriggerMode(mode);
  scope.SetTriggerLevel(kLevel);
  scope.SetBufferSize(1024);
  scope.ApplyUpcoming();
  scope.Run(1);
}

Timed Assemble(int passes, voltlink::TriggerMode mode, Signal signal) {
  const std::vector<int16_t> pristine = MakeStream(signal);
  std::vector<int16_t> stream = pristine;
  BusPirateScope scope;
  Prepare(scope, mode);
  return TimeInterleaved(
      passes,
      [&] { std::memcpy(stream.data(), pristine.data(), stream.size() * sizeof stream[0]); },
      [&] {
        for (uint32_t k = 0; k < kBlocks; ++k)
          scope.ProcessBlock(stream.data() + size_t(k) * kBlock, kBlock);
      });
}

// What the receive thread does with each 1024-byte read: the read's copy
// into the framer, the framing into samples, the block processing.
Timed ReceivePath(int passes, voltlink::TriggerMode mode, Signal signal) {
  const std::vector<int16_t> samples = MakeStream(signal);
  std::vector<uint8_t> wire(samples.size() * bitbang::kBytesPerSample);
  for (size_t i = 0; i < samples.size(); ++i)
    bitbang::EncodeSample(static_cast<uint16_t>(samples[i]), wire.data() + i * bitbang::kBytesPerSample);
  // At one place in memory in every build: where a local framer lands
  // against the stream's bytes moved this figure by 40 % from one build of
  // the same code to the next.
  alignas(4096) static voltlink::session::SampleFramer framer;
  BusPirateScope scope;
  Prepare(scope, mode);
  const uint32_t readBytes = kBlock * bitbang::kBytesPerSample;
  return TimeInterleaved(
      passes, [] {},
      [&] {
        for (uint32_t k = 0; k < kBlocks; ++k) {
          std::memcpy(framer.ReadTarget(), wire.data() + size_t(k) * readBytes, readBytes);
          uint32_t pairs = framer.Frame(readBytes);
          scope.ProcessBlock(framer.Samples(), pairs);
        }
      });
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = argc > 1 && !std::strcmp(argv[1], "--short");
  if (argc > 1 && !quick) {
    std::fprintf(stderr, "usage: acquisition_bench [--short]\n");
    return 2;
  }
  int passes = quick ? 20 : 2000;
  struct Case {
    const char* name;
    voltlink::TriggerMode mode;
    Signal signal;
  };
  const Case cases[] = {
      {"normal, edges (sawtooth)", voltlink::TriggerMode::Normal, Signal::Sawtooth},
      {"normal, flat signal (min/max pass)", voltlink::TriggerMode::Normal, Signal::Flat},
      {"normal, noise below the level", voltlink::TriggerMode::Normal, Signal::BelowLevel},
      {"normal, crossing, no edge (window search)", voltlink::TriggerMode::Normal,
       Signal::Crossing},
      {"normal, flat on the level", voltlink::TriggerMode::Normal, Signal::OnLevel},
      {"normal, rests reached from above, no edge", voltlink::TriggerMode::Normal,
       Signal::RestsFromAbove},
      {"auto, flat signal", voltlink::TriggerMode::Auto, Signal::Flat},
  };
  {
    CopyPass warm;  // caches and clocks
    uint64_t ignored = 0;
    for (int p = 0; p < passes; ++p) TimeOnePass(warm, &ignored);
  }
  std::printf(
      "%u-sample blocks, median of %d passes over %u blocks; each case against memcpy "
      "of the same 1024 bytes, timed pass by pass beside it; memcpy/case is memcpy's ns over\n"
      "the case's, the case's speed as a share of memcpy's (0.30: 3.3 times slower)\n",
      kBlock, passes, kBlocks);
  std::printf("%-50s %10s %10s %11s %10s\n", "case", "ns/block", "memcpy ns", "memcpy/case",
              "allocs/blk");
  bool clean = true;
  auto row = [&](const char* name, const Timed& t) {
    std::printf("%-50s %10.1f %10.1f %11.2f %10.3f\n", name, t.work.nsPerBlock,
                t.reference.nsPerBlock, t.reference.nsPerBlock / t.work.nsPerBlock,
                t.work.allocsPerBlock);
    clean = clean && t.work.allocsPerBlock == 0;
  };
  for (const Case& c : cases) row(c.name, Assemble(passes, c.mode, c.signal));
  row("receive path: read copy, framing, normal, edges",
      ReceivePath(passes, voltlink::TriggerMode::Normal, Signal::Sawtooth));
  // Free-run does no search: what it costs is a fixed amount per block (the
  // data call and bookkeeping), so it is given in ns per block, not as a rate.
  Timed freeRun = Assemble(passes, voltlink::TriggerMode::FreeRun, Signal::Sawtooth);
  std::printf(
      "free-run: %.1f ns per block (memcpy of the block beside it: %.1f ns), %.3f allocs per "
      "block\n",
      freeRun.work.nsPerBlock, freeRun.reference.nsPerBlock, freeRun.work.allocsPerBlock);
  clean = clean && freeRun.work.allocsPerBlock == 0;
  if (!clean) std::printf("HEAP ALLOCATION during block processing\n");
  return clean ? 0 : 1;
}
