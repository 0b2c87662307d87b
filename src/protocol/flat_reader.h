// A bounds-checked view of one flatbuffer, enough to read the binary
// interface's messages without a schema compiler: tables, their scalar
// fields, and offsets to tables, strings and vectors. Every offset and length
// is checked against the buffer (and its alignment, as a verifier does)
// before it is followed, so a malformed or hostile buffer gives a problem
// text, never a read out of bounds. The first problem found is kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace flat {

struct Table {
  size_t pos = 0;  // the table's start (its offset to the vtable)
  size_t vtable = 0;
  uint16_t vtable_size = 0;
  uint16_t table_size = 0;
};

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // The root table. False when the buffer cannot hold it.
  bool Root(Table* root);

  // Where field `slot` of `table` lies, or 0 when the field is absent (a
  // default). False when the vtable places it outside the table.
  bool Field(const Table& table, int slot, size_t width, size_t* pos);

  // Scalars: `fallback` when the field is absent.
  bool U8(const Table& table, int slot, uint8_t fallback, uint8_t* value);
  bool U16(const Table& table, int slot, uint16_t fallback, uint16_t* value);

  // Offsets: `present` says whether the field is there; a present one must
  // lead to a whole object inside the buffer.
  bool SubTable(const Table& table, int slot, bool* present, Table* sub);
  bool String(const Table& table, int slot, bool* present, std::string* text);
  bool VectorU8(const Table& table, int slot, bool* present, std::vector<uint8_t>* items);
  bool VectorU32(const Table& table, int slot, bool* present, std::vector<uint32_t>* items);

  const std::string& problem() const { return problem_; }

 private:
  bool Fail(const std::string& why);
  uint32_t Load32(size_t pos) const;
  uint16_t Load16(size_t pos) const;
  bool TableAt(size_t pos, Table* table);
  // The start of the object a uoffset field at `pos` points at.
  bool Follow(size_t pos, const char* what, size_t* target);
  bool Vector(const Table& table, int slot, size_t width, bool* present, size_t* first,
              size_t* count);

  const uint8_t* data_;
  size_t size_;
  std::string problem_;
};

}  // namespace flat
