#include <windows.h>

#include "platform/platform.h"

namespace platform {

bool MoveFileOver(const char* from, const char* to) {
  // Write-through: the call returns only once the move has reached the disk,
  // so a crash right after a save cannot leave the old text in place.
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace platform
