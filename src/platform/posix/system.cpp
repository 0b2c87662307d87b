#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/os.h"

namespace platform::os {

bool ModuleFileName(const void* addressInModule, char* buffer, uint32_t size) {
  Dl_info info{};
  if (size == 0) return false;
  if (!dladdr(addressInModule, &info) || !info.dli_fname || !*info.dli_fname) {
    buffer[0] = '\0';
    return false;
  }
  size_t n = strlen(info.dli_fname);
  if (n >= size) return false;
  memcpy(buffer, info.dli_fname, n + 1);
  return true;
}

// No desktop to show a box on: the text goes to the terminal and counts as OK.
int32_t MessageBoxInfo(const char* text, const char* caption) {
  fprintf(stderr, "[%s] %s\n", caption, text);
  return 1;
}

// The debugger's channel has no POSIX counterpart; stderr stands in for it
// when asked for, so programs that load the library stay quiet by default.
void DebugOutput(const char* text) {
  if (getenv("VOLTLINK_DEBUG_OUTPUT")) fprintf(stderr, "%s\n", text);
}

}  // namespace platform::os
