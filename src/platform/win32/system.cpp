#include <windows.h>

#include "platform/os.h"

namespace platform::os {

bool ModuleFileName(const void* addressInModule, char* buffer, uint32_t size) {
  // The allocation base of the region holding an address inside a module is
  // that module's handle; this finds our own DLL without knowing its name.
  MEMORY_BASIC_INFORMATION info{};
  VirtualQuery(addressInModule, &info, sizeof info);
  DWORD n = GetModuleFileNameA(static_cast<HMODULE>(info.AllocationBase), buffer, size);
  return n != 0 && n < size;
}

int32_t MessageBoxInfo(const char* text, const char* caption) {
  return MessageBoxA(nullptr, text, caption, MB_OK | MB_ICONINFORMATION);
}

void DebugOutput(const char* text) { OutputDebugStringA(text); }

}  // namespace platform::os
