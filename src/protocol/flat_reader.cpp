/*
 * Walks a flatbuffer from its root offset through tables to their fields, checking each position
 * before the bytes there are loaded. Root and SubTable fill a Table, which the field readers then
 * take as already checked. Offsets to objects go through Field for the slot, Follow for the target
 * and then TableAt or Vector for the object itself. A false return means malformed data with the
 * reason in problem(); an absent field is a success.
 */
#include "protocol/flat_reader.h"

namespace flat {

namespace {
constexpr size_t kOffsetBytes = 4;
}

// Returns false so that a check can report and leave in one statement. Later failures don't
// replace the first text.
bool Reader::Fail(const std::string& why) {
  if (problem_.empty()) problem_ = why;
  return false;
}

// Checks no bounds itself: the caller must have made sure that 4 bytes lie at `pos`. Building the
// value from bytes, lowest first, makes the result independent of the host's byte order.
uint32_t Reader::Load32(size_t pos) const {
  return static_cast<uint32_t>(data_[pos]) | static_cast<uint32_t>(data_[pos + 1]) << 8 |
         static_cast<uint32_t>(data_[pos + 2]) << 16 | static_cast<uint32_t>(data_[pos + 3]) << 24;
}

uint16_t Reader::Load16(size_t pos) const {
  return static_cast<uint16_t>(data_[pos] | data_[pos + 1] << 8);
}

bool Reader::Root(Table* root) {
  if (size_ < kOffsetBytes) return Fail(std::to_string(size_) + " bytes cannot hold a root offset");
  return TableAt(Load32(0), root);
}

bool Reader::TableAt(size_t pos, Table* table) {
  // The order matters: `pos > size_` is ruled out before the subtraction, which would otherwise
  // wrap round to a huge size.
  if (pos % 4 != 0 || pos > size_ || size_ - pos < kOffsetBytes)
    return Fail("table at " + std::to_string(pos) + " lies outside the " + std::to_string(size_) +
                " bytes or is misaligned");
  // The vtable lies at the table's start minus a signed offset.
  const int64_t vtable = static_cast<int64_t>(pos) - static_cast<int32_t>(Load32(pos));
  // Signed 64-bit arithmetic lets a vtable before the buffer show up as negative. The 4 bytes
  // asked for are the two sizes loaded next; the vtable's full length can be checked only after
  // that.
  if (vtable < 0 || vtable % 2 != 0 || static_cast<uint64_t>(vtable) + 4 > size_)
    return Fail("vtable of the table at " + std::to_string(pos) + " lies outside the buffer");
  table->pos = pos;
  table->vtable = static_cast<size_t>(vtable);
  table->vtable_size = Load16(table->vtable);
  table->table_size = Load16(table->vtable + 2);
  if (table->vtable_size < 4 || table->vtable_size % 2 != 0 ||
      table->vtable + table->vtable_size > size_)
    return Fail("vtable at " + std::to_string(table->vtable) + " has a bad size");
  if (table->table_size < kOffsetBytes || table->table_size > size_ - pos)
    return Fail("table at " + std::to_string(pos) + " runs past the buffer");
  return true;
}

bool Reader::Field(const Table& table, int slot, size_t width, size_t* pos) {
  *pos = 0;
  // Two 16-bit sizes come before the entries, so slot 23 has its entry at 4 + 46 = 50 and needs a
  // vtable of at least 52 bytes.
  const size_t entry = 4 + 2 * static_cast<size_t>(slot);
  if (entry + 2 > table.vtable_size) return true;  // older writer: absent
  const uint16_t offset = Load16(table.vtable + entry);
  if (offset == 0) return true;
  // The first 4 bytes of a table hold its vtable offset, so no field may start there. That also
  // keeps a present field's position from ever being 0, the mark for absent. Since tables start on
  // multiples of 4, checking the offset within the table is enough for widths 1, 2 and 4.
  if (offset < kOffsetBytes || offset + width > table.table_size || offset % width != 0)
    return Fail("field " + std::to_string(slot) + " of the table at " + std::to_string(table.pos) +
                " lies outside it or is misaligned");
  *pos = table.pos + offset;
  return true;
}

bool Reader::U8(const Table& table, int slot, uint8_t fallback, uint8_t* value) {
  size_t pos;
  if (!Field(table, slot, 1, &pos)) return false;
  *value = pos ? data_[pos] : fallback;
  return true;
}

bool Reader::U16(const Table& table, int slot, uint16_t fallback, uint16_t* value) {
  size_t pos;
  if (!Field(table, slot, 2, &pos)) return false;
  *value = pos ? Load16(pos) : fallback;
  return true;
}

bool Reader::Follow(size_t pos, const char* what, size_t* target) {
  // Added in 64 bits so that a large offset cannot wrap. A target equal to `size_` passes here;
  // TableAt and Vector then refuse it, as they need 4 bytes at the target.
  const uint64_t to = static_cast<uint64_t>(pos) + Load32(pos);
  if (to > size_)
    return Fail(std::string(what) + " at " + std::to_string(pos) + " points past the buffer");
  *target = static_cast<size_t>(to);
  return true;
}

bool Reader::SubTable(const Table& table, int slot, bool* present, Table* sub) {
  size_t pos, target;
  *present = false;
  if (!Field(table, slot, kOffsetBytes, &pos)) return false;
  if (pos == 0) return true;
  if (!Follow(pos, "table offset", &target) || !TableAt(target, sub)) return false;
  *present = true;
  return true;
}

bool Reader::Vector(const Table& table, int slot, size_t width, bool* present, size_t* first,
                    size_t* count) {
  size_t pos, target;
  *present = false;
  if (!Field(table, slot, kOffsetBytes, &pos)) return false;
  if (pos == 0) return true;
  if (!Follow(pos, "vector offset", &target)) return false;
  if (target % 4 != 0 || size_ - target < kOffsetBytes)
    return Fail("vector at " + std::to_string(target) + " is misaligned or has no length");
  const uint32_t length = Load32(target);
  // Dividing the room left avoids the overflow that multiplying the length could cause. Eight
  // 4-byte items need 32 bytes after the length; with 31 left, 31 / 4 = 7 and the vector is
  // refused.
  if (length > (size_ - target - kOffsetBytes) / width)
    return Fail("vector at " + std::to_string(target) + " claims " + std::to_string(length) +
                " items, more than the buffer holds");
  *first = target + kOffsetBytes;
  *count = length;
  *present = true;
  return true;
}

bool Reader::String(const Table& table, int slot, bool* present, std::string* text) {
  size_t first, count;
  if (!Vector(table, slot, 1, present, &first, &count)) return false;
  // An absent string leaves `text` as the caller set it.
  if (!*present) return true;
  // A string carries a terminating zero after its bytes.
  if (first + count >= size_ || data_[first + count] != 0)
    return Fail("string at " + std::to_string(first - kOffsetBytes) + " has no terminating zero");
  text->assign(reinterpret_cast<const char*>(data_ + first), count);
  return true;
}

bool Reader::VectorU8(const Table& table, int slot, bool* present, std::vector<uint8_t>* items) {
  size_t first, count;
  if (!Vector(table, slot, 1, present, &first, &count)) return false;
  // An absent vector gives an empty range and so empties `items`.
  items->assign(*present ? data_ + first : data_, *present ? data_ + first + count : data_);
  return true;
}

bool Reader::VectorU32(const Table& table, int slot, bool* present, std::vector<uint32_t>* items) {
  size_t first, count;
  items->clear();
  if (!Vector(table, slot, 4, present, &first, &count)) return false;
  for (size_t i = 0; *present && i < count; ++i) items->push_back(Load32(first + 4 * i));
  return true;
}

}  // namespace flat
