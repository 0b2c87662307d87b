/*
 * Drives one scope with blocks and records what its hooks report as a single ordered list of
 * events. The constructor claims a file-wide pointer through which the static hooks find their
 * harness, and the destructor gives it up, so harnesses must follow one another. Feed processes a
 * block and then notes how many events there are, which is how Trace knows where to put its
 * separators.
 */
#include "assembly_harness.h"

#include <algorithm>
#include <stdexcept>

#include "scope/param_slots.h"

namespace acquisition_test {
namespace {
AssemblyHarness* active = nullptr;
}  // namespace

AssemblyHarness::AssemblyHarness(const ScopeSetup& setup)
    : scope_(std::make_unique<voltlink::BusPirateScope>()) {
  // Throwing here leaves the first harness active, since the destructor does not run for an object
  // whose constructor failed.
  if (active) throw std::logic_error("one AssemblyHarness at a time");
  active = this;
  voltlink::BusPirateScope& s = *scope_;
  s.dataHook = OnData;
  s.triggerHook = OnTrigger;
  if (setup.asConstructed) return;
  s.SetTriggerMode(setup.mode);
  // Written straight to the slot as a raw byte, so that a case can also set a type that is no
  // edge, such as 2.
  voltlink::StoreSlot(s.upcoming.triggerType, setup.type);
  s.SetTriggerLevel(setup.level);
  s.SetBufferSize(setup.bufferSize);
  s.ApplyUpcoming();
  s.Run(setup.running);
}

AssemblyHarness::~AssemblyHarness() { active = nullptr; }

void AssemblyHarness::Feed(const std::vector<int16_t>& samples) {
  if (samples.size() > kMaxBlock) throw std::logic_error("block larger than the receive buffer");
  // Every block lands at the same address, so OnData can tell from the pointer alone whether a run
  // lies in it.
  std::copy(samples.begin(), samples.end(), block_);
  blockCount_ = static_cast<uint32_t>(samples.size());
  scope_->ProcessBlock(block_, blockCount_);
  // Counted after processing, so events carry the index of the block in progress.
  ++blocks_;
  blockEnds_.push_back(static_cast<uint32_t>(events_.size()));
}

void AssemblyHarness::OnData(const int16_t* samples, uint32_t byteCount) {
  AssemblyHarness& h = *active;
  uint32_t n = byteCount / 2;
  const bool inBlock = samples >= h.block_ && samples + n <= h.block_ + h.blockCount_;
  // Only a buffer's first run may come from before the block: the last
  // samples of the previous one, when the edge spans the two.
  const bool lead = !h.events_.empty() && h.events_.back().kind == Event::kTrigger &&
                    h.events_.back().block == h.blocks_ && n <= voltlink::kEdgeSamples;
  if (byteCount % 2 != 0 || !(inBlock || lead)) {
    h.badRun_ = true;
    return;
  }
  h.events_.push_back({Event::kData, h.blocks_, {samples, samples + n}, 0});
}

void AssemblyHarness::OnTrigger() {
  AssemblyHarness& h = *active;
  uint32_t size = static_cast<uint32_t>(voltlink::LoadSlot(h.scope_->current.bufferSize));
  h.events_.push_back({Event::kTrigger, h.blocks_, {}, size});
}

std::string AssemblyHarness::Trace() const {
  std::string out;
  size_t next = 0;
  for (uint32_t end : blockEnds_) {
    // next carries on across blocks: with ends 2 and 3, the first block prints events 0 and 1, the
    // second event 2.
    for (; next < end; ++next) {
      const Event& e = events_[next];
      out += e.kind == Event::kTrigger ? "T " : "D" + std::to_string(e.samples.size()) + " ";
    }
    out += "| ";
  }
  if (!out.empty()) out.pop_back();
  return out;
}

std::vector<int16_t> AssemblyHarness::AllData() const {
  std::vector<int16_t> all;
  for (const Event& e : events_) all.insert(all.end(), e.samples.begin(), e.samples.end());
  return all;
}

std::vector<int16_t> Flat(uint32_t n, int16_t value) { return std::vector<int16_t>(n, value); }

std::vector<int16_t> Sawtooth(uint64_t from, uint32_t n, uint32_t period) {
  std::vector<int16_t> s(n);
  for (uint32_t i = 0; i < n; ++i) s[i] = static_cast<int16_t>((from + i) % period);
  return s;
}

std::vector<int16_t> WithWindow(uint32_t n, int16_t fill, uint32_t at,
                                const std::vector<int16_t>& window) {
  std::vector<int16_t> s(n, fill);
  for (size_t k = 0; k < window.size() && at + k < n; ++k) s[at + k] = window[k];
  return s;
}

}  // namespace acquisition_test
