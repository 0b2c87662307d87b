/*
 * Serialises strings, vectors and tables into one flatbuffer by growing a byte array that holds
 * the data backwards. A Ref is that array's length once the object is in, so it stays right
 * however much is put in front later. An object must therefore be made before the table pointing
 * at it ends. Only Finish turns the data round, appends the vtables and fills in the tables'
 * offsets to them.
 */
#include "protocol/flat_builder.h"

#include <algorithm>

namespace flat {

namespace {

void Put(std::vector<uint8_t>* out, size_t at, uint32_t value, size_t width) {
  for (size_t i = 0; i < width; ++i) (*out)[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

// The zeros are pushed before the object, so in reading order they follow it: a 9-byte string gets
// 3 of them and starts 12 bytes further from the end.
void Builder::Pad(size_t align, size_t extra) {
  while ((reversed_.size() + extra) % align != 0) reversed_.push_back(0);
}

void Builder::Prepend(const std::vector<uint8_t>& bytes) {
  reversed_.insert(reversed_.end(), bytes.rbegin(), bytes.rend());
}

Builder::Ref Builder::String(const std::string& text) {
  // Length, bytes, a terminating zero; the length starts on 4 bytes.
  std::vector<uint8_t> bytes(4 + text.size() + 1, 0);
  Put(&bytes, 0, static_cast<uint32_t>(text.size()), 4);
  std::copy(text.begin(), text.end(), bytes.begin() + 4);
  Pad(4, bytes.size());
  Prepend(bytes);
  return reversed_.size();
}

Builder::Ref Builder::VectorU32(const uint32_t* items, size_t count) {
  std::vector<uint8_t> bytes(4 + 4 * count, 0);
  Put(&bytes, 0, static_cast<uint32_t>(count), 4);
  for (size_t i = 0; i < count; ++i) Put(&bytes, 4 + 4 * i, items[i], 4);
  Pad(4, bytes.size());
  Prepend(bytes);
  return reversed_.size();
}

void Builder::StartTable() { fields_.clear(); }

void Builder::AddScalar(int slot, uint32_t value, size_t width) {
  fields_.push_back({slot, width, value, false});
}

void Builder::AddOffset(int slot, Ref object) {
  fields_.push_back({slot, 4, static_cast<uint32_t>(object), true});
}

Builder::Ref Builder::EndTable() {
  // Lay the fields out front to back after the offset to the vtable.
  std::vector<size_t> at;
  size_t size = 4;
  int last_slot = -1;
  for (const Field& field : fields_) {
    // Rounds up to the field's own width: widths 1, 2 and 4 added in that order land at 4, 6 and
    // 8.
    size = (size + field.width - 1) / field.width * field.width;
    at.push_back(size);
    size += field.width;
    last_slot = std::max(last_slot, field.slot);
  }
  size = (size + 3) / 4 * 4;
  Pad(4, size);
  const Ref table = reversed_.size() + size;

  std::vector<uint8_t> bytes(size, 0);  // the offset to the vtable is set by Finish
  // Slots never added keep the entry 0, which a reader takes as absent.
  std::vector<uint8_t> vtable(4 + 2 * static_cast<size_t>(last_slot + 1), 0);
  Put(&vtable, 0, static_cast<uint32_t>(vtable.size()), 2);
  Put(&vtable, 2, static_cast<uint32_t>(size), 2);
  for (size_t i = 0; i < fields_.size(); ++i) {
    const Field& field = fields_[i];
    // An offset counts from where it is stored to the object's start.
    const uint32_t value =
        field.is_offset ? static_cast<uint32_t>(table - at[i] - field.value) : field.value;
    // With the table's Ref 20, the field at 4 and the object's Ref 8, the stored offset is 20 - 4
    // - 8 = 8.
    Put(&bytes, at[i], value, field.width);
    Put(&vtable, 4 + 2 * static_cast<size_t>(field.slot), static_cast<uint32_t>(at[i]), 2);
  }
  Prepend(bytes);
  vtables_.push_back({table, vtable});
  fields_.clear();
  return table;
}

std::vector<uint8_t> Builder::Finish(Ref root) {
  Pad(4, 4);
  const size_t data_size = reversed_.size() + 4;
  std::vector<uint8_t> offset(4, 0);
  Put(&offset, 0, static_cast<uint32_t>(data_size - root), 4);
  Prepend(offset);

  std::vector<uint8_t> out(reversed_.rbegin(), reversed_.rend());
  for (const PendingVtable& vtable : vtables_) {
    const size_t table_at = data_size - vtable.table;
    // The vtable will start at the present end of `out`, so this must be computed before the
    // insert. It is negative: table at 8, vtable at 24 gives -16.
    const int64_t to_vtable = static_cast<int64_t>(table_at) - static_cast<int64_t>(out.size());
    Put(&out, table_at, static_cast<uint32_t>(static_cast<int32_t>(to_vtable)), 4);
    out.insert(out.end(), vtable.bytes.begin(), vtable.bytes.end());
  }
  out.resize((out.size() + 3) / 4 * 4, 0);
  reversed_.clear();
  vtables_.clear();
  return out;
}

}  // namespace flat
