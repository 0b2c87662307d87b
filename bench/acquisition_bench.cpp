// Block processing throughput in each kind of work it does, against a plain
// copy of the same bytes measured in the same run, and the number of heap
// allocations made per block (counted by replacing the global allocator).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "scope/param_slots.h"
#include "scope/scope_device.h"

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

constexpr uint32_t kBlock = 512;
constexpr uint32_t kBlocks = 64;  // 64 KiB of stream: stays in cache for every case
constexpr int32_t kLevel = 512;

enum class Signal { BelowLevel, Crossing, Sawtooth, Flat };

std::vector<int16_t> MakeStream(Signal signal) {
  std::vector<int16_t> s(kBlock * kBlocks);
  std::mt19937 rng(1);
  for (size_t i = 0; i < s.size(); ++i) {
    switch (signal) {
      case Signal::BelowLevel: s[i] = int16_t(rng() % 500); break;  // never reaches 512
      // Crosses the level at every sample yet holds no edge (no two samples
      // in a row on or below it): every chunk has to be searched in full.
      case Signal::Crossing: s[i] = int16_t(i % 2 ? kLevel + 1 + rng() % 100 : kLevel - 1 - rng() % 100); break;
      case Signal::Sawtooth: s[i] = int16_t(i % 1000); break;       // one rising edge per 1000
      case Signal::Flat: s[i] = 0; break;
    }
  }
  return s;
}

void NoData(const int16_t* samples, uint32_t) { benchmark::DoNotOptimize(samples); }
void NoTrigger() { benchmark::ClobberMemory(); }

void Report(benchmark::State& state, uint64_t allocs) {
  state.SetItemsProcessed(int64_t(state.iterations()) * kBlock);
  state.SetBytesProcessed(int64_t(state.iterations()) * kBlock * 2);
  state.counters["allocs_per_block"] = double(allocs) / double(state.iterations());
  if (allocs != 0) state.SkipWithError("heap allocation during block processing");
}

void Assemble(benchmark::State& state, voltlink::TriggerMode mode, Signal signal) {
  std::vector<int16_t> stream = MakeStream(signal);
  // A completed buffer moves its leftover samples within the block; putting
  // the block back keeps the edges where they were for the next pass.
  const std::vector<int16_t> pristine = stream;
  BusPirateScope scope;
  scope.dataHook = NoData;
  scope.triggerHook = NoTrigger;
  scope.SetTriggerMode(mode);
  scope.SetTriggerLevel(kLevel);
  scope.SetBufferSize(1024);
  scope.ApplyUpcoming();
  scope.Run(1);

  uint32_t k = 0;
  uint64_t before = allocations.load(std::memory_order_relaxed);
  for (auto _ : state) {
    int16_t* block = stream.data() + size_t(k) * kBlock;
    bool wasOpen = scope.BufferOpen();
    scope.ProcessBlock(block, kBlock);
    if (wasOpen && !scope.BufferOpen())
      std::memcpy(block, pristine.data() + size_t(k) * kBlock, kBlock * sizeof *block);
    k = (k + 1) % kBlocks;
  }
  Report(state, allocations.load(std::memory_order_relaxed) - before);
}

void BM_Memcpy(benchmark::State& state) {
  std::vector<int16_t> stream = MakeStream(Signal::Sawtooth);
  std::vector<int16_t> out(kBlock);
  uint32_t k = 0;
  uint64_t before = allocations.load(std::memory_order_relaxed);
  for (auto _ : state) {
    std::memcpy(out.data(), stream.data() + size_t(k) * kBlock, kBlock * sizeof(int16_t));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    k = (k + 1) % kBlocks;
  }
  Report(state, allocations.load(std::memory_order_relaxed) - before);
}

constexpr auto Normal = voltlink::TriggerMode::Normal;
constexpr auto Auto = voltlink::TriggerMode::Auto;
constexpr auto FreeRun = voltlink::TriggerMode::FreeRun;

void BM_EdgeSearchNoEdge(benchmark::State& state) { Assemble(state, Normal, Signal::BelowLevel); }
void BM_EdgeSearchCrossingNoEdge(benchmark::State& state) {
  Assemble(state, Normal, Signal::Crossing);
}
void BM_NormalWithEdges(benchmark::State& state) { Assemble(state, Normal, Signal::Sawtooth); }
void BM_AutoNoEdge(benchmark::State& state) { Assemble(state, Auto, Signal::Flat); }
void BM_FreeRun(benchmark::State& state) { Assemble(state, FreeRun, Signal::Sawtooth); }

BENCHMARK(BM_Memcpy);
BENCHMARK(BM_EdgeSearchNoEdge);
BENCHMARK(BM_EdgeSearchCrossingNoEdge);
BENCHMARK(BM_NormalWithEdges);
BENCHMARK(BM_AutoNoEdge);
BENCHMARK(BM_FreeRun);

// Keeps each benchmark's rate (the median when repeated) so the ratios can
// be printed after the run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Aggregate && !median) continue;
      auto it = run.counters.find("items_per_second");
      if (it == run.counters.end()) continue;
      const std::string& name = run.run_name.function_name;
      if (median || !medians_.count(name)) rates_[name] = it->second.value;
      if (median) medians_.insert(name);
    }
  }

  void PrintRatios() const {
    auto base = rates_.find("BM_Memcpy");
    if (base == rates_.end() || base->second <= 0) return;
    std::printf("\n%-30s %14s %10s\n", "case", "samples/s", "x memcpy");
    for (const auto& [name, rate] : rates_)
      std::printf("%-30s %14.4g %10.3f\n", name.c_str(), rate, rate / base->second);
  }

 private:
  std::map<std::string, double> rates_;
  std::set<std::string> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
