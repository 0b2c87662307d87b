// Builds flatbuffers laid out as the Bus Pirate 5 firmware's builder (flatcc)
// lays out its replies: objects written back to front (the first made lies
// nearest the end of the data), each table's fields in the order they were
// added, and the vtables after all the data in the order the tables ended.
// The emulated device uses it so that its replies match the device's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace flat {

class Builder {
 public:
  // An object already made: its distance from the end of the data.
  using Ref = size_t;

  Ref String(const std::string& text);
  Ref VectorU32(const uint32_t* items, size_t count);

  // One table at a time: Start, the Add calls in the order the firmware
  // makes them, End.
  void StartTable();
  void AddU8(int slot, uint8_t value) { AddScalar(slot, value, 1); }
  void AddU16(int slot, uint16_t value) { AddScalar(slot, value, 2); }
  void AddU32(int slot, uint32_t value) { AddScalar(slot, value, 4); }
  void AddOffset(int slot, Ref object);
  Ref EndTable();

  // The whole buffer with `root` as its root table; the builder is spent.
  std::vector<uint8_t> Finish(Ref root);

 private:
  struct Field {
    int slot;
    size_t width;
    uint32_t value;  // a scalar, or the Ref of an offset field's object
    bool is_offset;
  };
  struct PendingVtable {
    Ref table;
    std::vector<uint8_t> bytes;
  };

  void AddScalar(int slot, uint32_t value, size_t width);
  // Zeros so that `extra` more bytes end on a multiple of `align`.
  void Pad(size_t align, size_t extra);
  // Puts `bytes` (in reading order) in front of the data made so far.
  void Prepend(const std::vector<uint8_t>& bytes);

  std::vector<uint8_t> reversed_;  // the data, last byte first
  std::vector<Field> fields_;
  std::vector<PendingVtable> vtables_;
};

}  // namespace flat
