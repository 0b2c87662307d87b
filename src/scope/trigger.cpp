// Placeholder until buffer assembly lands: blocks are dropped.
#include "scope/scope_device.h"

namespace voltlink {

void BusPirateScope::ProcessBlock(int16_t*, uint32_t) {}

int32_t BusPirateScope::FindTrigger(const int16_t*, uint32_t) { return -1; }

}  // namespace voltlink
