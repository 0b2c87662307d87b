#include "packetizer.h"

namespace emulator {

void Packetizer::push(const std::string& bytes, double now) {
  if (bytes.empty()) return;
  pending_ += bytes;
  last_push_ = now;
}

void Packetizer::take_ready(double now, std::string& out) {
  if (packet_ == 0 || now - last_push_ >= idle_) {
    out += pending_;
    pending_.clear();
    return;
  }
  const std::size_t whole = pending_.size() - pending_.size() % packet_;
  out.append(pending_, 0, whole);
  pending_.erase(0, whole);
}

double Packetizer::until_flush(double now) const {
  if (pending_.empty()) return -1.0;
  const double left = last_push_ + idle_ - now;
  return left > 0.0 ? left : 0.0;
}

}  // namespace emulator
