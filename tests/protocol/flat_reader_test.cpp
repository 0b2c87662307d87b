// Where the flatbuffer reader lets a field lie: wholly inside its table. A
// field of each width that ends at the table's last byte is read; one that
// reaches a byte further is refused, also where the table ends the buffer
// (the read would leave the reply) and where bytes follow it (only the
// table's size can tell).
#include "protocol/flat_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

void Put16(std::vector<uint8_t>* b, size_t at, uint16_t v) {
  (*b)[at] = static_cast<uint8_t>(v);
  (*b)[at + 1] = static_cast<uint8_t>(v >> 8);
}

void Put32(std::vector<uint8_t>* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

constexpr size_t kTableAt = 12;

// The root offset, a vtable with one slot at 4, and the table at 12 with
// `size` bytes and the field at `offset`; `after` bytes follow the table.
std::vector<uint8_t> OneFieldTable(uint16_t size, uint16_t offset, size_t after) {
  std::vector<uint8_t> b(kTableAt + size + after, 0xAA);
  Put32(&b, 0, kTableAt);
  Put16(&b, 4, 6);  // the vtable's own size: one slot
  Put16(&b, 6, size);
  Put16(&b, 8, offset);
  Put16(&b, 10, 0);
  Put32(&b, kTableAt, kTableAt - 4);  // back to the vtable
  return b;
}

struct Edge {
  const char* name;
  size_t width;
  uint16_t tableSize;
  uint16_t offset;
  size_t after;  // bytes of the buffer after the table
  bool inside;
};

void PrintTo(const Edge& e, std::ostream* os) { *os << e.name; }

class FieldAtTheTableEnd : public testing::TestWithParam<Edge> {};

TEST_P(FieldAtTheTableEnd, IsReadOnlyWhenItEndsInsideTheTable) {
  const Edge& e = GetParam();
  const std::vector<uint8_t> bytes = OneFieldTable(e.tableSize, e.offset, e.after);
  flat::Reader reader(bytes.data(), bytes.size());
  flat::Table table;
  ASSERT_TRUE(reader.Root(&table)) << reader.problem();
  size_t pos = 0;
  const bool ok = reader.Field(table, 0, e.width, &pos);
  EXPECT_EQ(ok, e.inside) << "field at " << e.offset << " of " << e.width << " bytes";
  if (e.inside) {
    EXPECT_EQ(pos + e.width, kTableAt + e.tableSize) << "ends at the table's last byte";
  } else {
    EXPECT_EQ(reader.problem(), "field 0 of the table at 12 lies outside it or is misaligned");
  }
}

INSTANTIATE_TEST_SUITE_P(Widths, FieldAtTheTableEnd,
                         testing::Values(Edge{"U8EndsTheTable", 1, 9, 8, 0, true},
                                         Edge{"U8OneBytePast", 1, 8, 8, 0, false},
                                         Edge{"U16EndsTheTable", 2, 10, 8, 0, true},
                                         Edge{"U16OneBytePast", 2, 9, 8, 0, false},
                                         Edge{"OffsetEndsTheTable", 4, 12, 8, 0, true},
                                         Edge{"OffsetThreeBytesPast", 4, 9, 8, 0, false},
                                         Edge{"OffsetOneBytePastWithBytesAfterTheTable", 4, 11, 8,
                                              8, false}),
                         [](const testing::TestParamInfo<Edge>& info) { return info.param.name; });

}  // namespace
