// Arbitrary device bytes, split into reads at arbitrary points, with the
// host's calls (Run, ManualTrigger, mode, level, edge, buffer size) between
// the reads, through the scope's framing and block processing. Besides the
// sanitizers, a model of what the host may see checks every hook call:
//   - a data run lies inside the block (a buffer's first run may instead be
//     the last few samples before it), holds the stream's samples at the
//     right place, and is no longer than what is left of its buffer;
//   - data only after a trigger call, the byte count twice the samples;
//   - one trigger call per buffer: none while a buffer is still filling,
//     unless the host abandoned it;
//   - a buffer that starts anywhere but at a block's first sample starts
//     at an edge of the level (edge_rule.h), judged on the whole stream;
//   - framing pairs the bytes most significant first, across any split,
//     stepping over each byte that cannot start a 10-bit sample, so every
//     sample the host sees is within 0..1023.
//
// Input: a sequence of operations, each one byte and its arguments.
//   read    : 0x00-0x9f, two bytes length (little endian, up to 2047), bytes
//   Run     : 0xa0-0xaf, one byte (the run flag)
//   manual  : 0xb0-0xbf
//   mode    : 0xc0-0xcf, one byte (index 0-4; 4 is refused)
//   level   : 0xd0-0xdf, one byte (percent, as a signed byte)
//   edge    : 0xe0-0xef, one byte (index 0-2; 2 is refused)
//   size    : 0xf0-0xff, one byte (index 0-6; 6 is refused)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "host_interface/device_tables.h"
#include "host_interface/plugin_api.h"
#include "scope/scope_device.h"
#include "session/framing.h"

namespace {

using voltlink::kBufferSizes;

// What the host has asked for, and what it has been given so far.
struct Model {
  // Host side.
  uint32_t upcomingSize = 1024;
  int32_t levelCounts = 0;
  uint8_t edgeType = 0;

  // The stream as the device sent it, paired here independently of the framer.
  std::vector<int16_t> stream;
  bool haveOddByte = false;
  uint8_t oddByte = 0;

  // The block being processed.
  const int16_t* block = nullptr;
  uint32_t blockCount = 0;
  uint64_t blockBase = 0;  // stream index of the block's first sample
  bool completedInBlock = false;

  // The buffer the host is being given.
  bool open = false;
  uint32_t size = 0;
  uint32_t filled = 0;
  bool firstRun = false;
  bool continues = false;  // started right after the previous one, in the same block
  uint64_t next = 0;       // stream index of the buffer's next sample
};

Model model;

// Byte by byte: a byte waiting for its partner, or a byte that may start a
// sample (0x00-0x03), or one to step over.
void Pair(const uint8_t* bytes, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    if (!model.haveOddByte) {
      if (bytes[i] > 0x03) continue;
      model.oddByte = bytes[i];
      model.haveOddByte = true;
      continue;
    }
    model.stream.push_back(
        static_cast<int16_t>(static_cast<uint16_t>(model.oddByte << 8 | bytes[i])));
    model.haveOddByte = false;
  }
}

// The window at stream index `at`, written out plainly: a fast edge, or
// three samples at the level and one beyond it, reached from the edge's
// side (the plug-in may not know that side, but never gets it wrong).
bool IsEdge(uint64_t at, int32_t level, uint8_t type) {
  const int16_t* w = &model.stream[at];
  const int32_t s = type == 0 ? 1 : -1;  // the rising edge's signs
  auto beyond = [&](int32_t v) { return s * (v - level) > 0; };
  if (s * (w[0] - level) < 0 && s * (w[1] - level) <= 0 && s * (w[2] - level) >= 0 &&
      beyond(w[3]))
    return true;
  if (w[0] != level || w[1] != level || w[2] != level || !beyond(w[3])) return false;
  for (uint64_t k = at; k-- > 0;)
    if (model.stream[k] != level) return s * (model.stream[k] - level) < 0;
  return false;
}

void VL_STDCALL OnLog(HostCookie, const char*) {}
void VL_STDCALL OnConnect(HostCookie, int32_t, const char*) {}

void VL_STDCALL OnTrigger(HostCookie) {
  Model& m = model;
  FUZZ_CHECK(m.block != nullptr);  // only from inside a block's processing
  FUZZ_CHECK(!m.open || m.filled == m.size);
  m.continues = m.open && m.completedInBlock;
  m.open = true;
  m.size = m.upcomingSize;
  m.filled = 0;
  m.firstRun = true;
}

bool InBlock(const int16_t* samples, uint32_t count) {
  return samples >= model.block && samples + count <= model.block + model.blockCount;
}

// Where in the stream a run must come from.
uint64_t RunOrigin(const int16_t* samples, uint32_t count) {
  Model& m = model;
  if (!m.firstRun || m.continues) return m.next;
  uint64_t origin;
  if (InBlock(samples, count) && count > 0) {
    origin = m.blockBase + static_cast<uint64_t>(samples - m.block);
  } else {
    // The lead: the samples just before the block.
    FUZZ_CHECK(count <= 4 && count <= m.blockBase);
    origin = m.blockBase - count;
  }
  // Only an edge starts a buffer elsewhere than at the block's first
  // sample, and only once the sample after its window has arrived.
  if (origin != m.blockBase) {
    FUZZ_CHECK(origin + 4 < m.blockBase + m.blockCount);
    FUZZ_CHECK(IsEdge(origin, m.levelCounts, m.edgeType));
  }
  return origin;
}

void VL_STDCALL OnData(HostCookie, const int16_t* samples, uint32_t byteCount) {
  Model& m = model;
  FUZZ_CHECK(m.block != nullptr);
  FUZZ_CHECK(m.open);
  FUZZ_CHECK(byteCount % 2 == 0);
  uint32_t count = byteCount / 2;
  FUZZ_CHECK(InBlock(samples, count) || (m.firstRun && !m.continues));
  FUZZ_CHECK(count <= m.size - m.filled);
  uint64_t origin = RunOrigin(samples, count);
  FUZZ_CHECK(origin + count <= m.stream.size());
  FUZZ_CHECK(std::memcmp(samples, &m.stream[origin], count * sizeof *samples) == 0);
  for (uint32_t k = 0; k < count; ++k) FUZZ_CHECK(samples[k] >= 0 && samples[k] <= 1023);
  m.filled += count;
  m.next = origin + count;
  m.firstRun = false;
  if (m.filled == m.size) m.completedInBlock = true;
}

// Reads the input front to back; missing bytes read as zero.
struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool More() const { return at < size; }
  uint8_t Byte() { return at < size ? data[at++] : 0; }
};

void Feed(voltlink::session::SampleFramer& framer, Reader& in) {
  uint32_t wanted = in.Byte();
  wanted |= static_cast<uint32_t>(in.Byte() & 0x07) << 8;
  uint32_t got = wanted < framer.ReadCapacity() ? wanted : framer.ReadCapacity();
  if (got > in.size - in.at) got = static_cast<uint32_t>(in.size - in.at);
  std::memcpy(framer.ReadTarget(), in.data + in.at, got);
  Pair(in.data + in.at, got);
  in.at += got;
  uint32_t pairs = framer.Frame(got);
  if (pairs == 0) return;
  // The framer's block is the stream's next samples, whatever the split.
  FUZZ_CHECK(model.blockBase + pairs == model.stream.size());
  FUZZ_CHECK(
      std::memcmp(framer.Samples(), &model.stream[model.blockBase], pairs * sizeof(int16_t)) == 0);
  model.block = framer.Samples();
  model.blockCount = pairs;
  model.completedInBlock = false;
  voltlink::BusPirateScope::Instance()->ProcessBlock(framer.Samples(), pairs);
  model.block = nullptr;
  model.blockBase += pairs;
}

void HostCall(uint8_t op, Reader& in) {
  switch (op >> 4) {
    case 0xa: {
      uint8_t flag = in.Byte();
      Run(flag);
      if (flag == 0) model.open = false;  // the buffer in progress is dropped
      break;
    }
    case 0xb: ManualTrigger(); break;
    case 0xc: SetTriggerMode(in.Byte() % 5); break;
    case 0xd: {
      int32_t percent = static_cast<int8_t>(in.Byte());
      SetTriggerLevel(percent);
      model.levelCounts = percent * 1024 / 100;
      break;
    }
    case 0xe: {
      uint32_t index = in.Byte() % 3;
      if (SetTriggerSource(0, index) == 0) model.edgeType = static_cast<uint8_t>(index);
      break;
    }
    case 0xf: {
      uint32_t index = in.Byte() % 7;
      if (SetBufferSize(index) == 0)
        model.upcomingSize = static_cast<uint32_t>(kBufferSizes[index]);
      break;
    }
  }
}

// Every input starts from a stopped scope with the construction defaults
// and an empty stream.
void Reset() {
  static bool hooked = false;
  if (!hooked) {
    SetCallbacks(1, OnLog, OnConnect, OnData, OnTrigger);
    hooked = true;
  }
  Run(0);
  SetTriggerMode(0);
  SetTriggerSource(0, 0);
  SetTriggerLevel(0);
  SetBufferSize(0);
  model = Model{};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reset();
  voltlink::session::SampleFramer framer;
  Reader in{data, size};
  while (in.More()) {
    uint8_t op = in.Byte();
    if (op < 0xa0) Feed(framer, in);
    else HostCall(op, in);
  }
  return 0;
}
