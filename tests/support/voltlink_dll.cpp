#include "voltlink_dll.h"

#include <cstdio>
#include <cstdlib>

const char* ResolveEveryExport(HMODULE module, voltlink::ExportTable& table) {
  return voltlink::ResolveExports(table, [module](const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(module, name));
  });
}

VoltlinkDll& Dll(const char* path) {
  static VoltlinkDll dll;
  if (dll.module) return dll;
  dll.module = LoadLibraryA(path);
  if (!dll.module) {
    std::fprintf(stderr, "LoadLibrary(%s) failed: %lu\n", path, GetLastError());
    std::abort();
  }
  if (const char* missing = ResolveEveryExport(dll.module, dll)) {
    std::fprintf(stderr, "export %s missing\n", missing);
    std::abort();
  }
  return dll;
}

FARPROC Export(const char* name) { return GetProcAddress(Dll().module, name); }
