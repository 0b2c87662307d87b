// Single-byte faults on the line: a stream byte lost, a stray byte added.
// Positions count the stream bytes that leave the device since it started,
// from 0, across streams, so a fault lands at the same place every run.
#ifndef VOLTLINK_EMULATOR_BYTE_FAULTS_H
#define VOLTLINK_EMULATOR_BYTE_FAULTS_H

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace emulator {

class ByteFaults {
 public:
  void drop_at(std::uint64_t pos) { drops_.insert(pos); }
  // The stray byte goes out just before the stream byte at `pos`.
  void insert_at(std::uint64_t pos, std::uint8_t value) { inserts_[pos] = value; }
  bool any() const { return !drops_.empty() || !inserts_.empty(); }

  // The stream bytes as the line delivers them; each fault that took
  // effect is described in `events` ("drop-byte 12", "insert-byte 12 ff").
  std::string apply(const std::string& made, std::vector<std::string>& events);
  // The last n bytes never left the device: their positions come again.
  void unmake(std::uint64_t n) { next_ -= n < next_ ? n : next_; }

 private:
  std::set<std::uint64_t> drops_;
  std::map<std::uint64_t, std::uint8_t> inserts_;
  std::uint64_t next_ = 0;
};

}  // namespace emulator

#endif
