#include <stdio.h>

#include "platform/platform.h"

namespace platform {

// rename() replaces an existing target atomically within one file system.
bool MoveFileOver(const char* from, const char* to) { return rename(from, to) == 0; }

}  // namespace platform
