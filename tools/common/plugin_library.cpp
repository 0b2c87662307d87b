#include "plugin_library.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>
#endif

#include <cstdio>

namespace capture {
namespace {

#ifdef _WIN32
using Handle = HMODULE;
Handle Open(const std::string& path) { return LoadLibraryA(path.c_str()); }
void* Symbol(Handle h, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(h, name));
}
std::string LastError() { return "error " + std::to_string(GetLastError()); }
void Close(Handle h) { FreeLibrary(h); }
#else
using Handle = void*;
Handle Open(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
void* Symbol(Handle h, const char* name) { return dlsym(h, name); }
void Close(Handle h) { dlclose(h); }
std::string LastError() {
  const char* e = dlerror();
  return e ? e : "unknown error";
}
#endif

}  // namespace

bool LoadPlugin(const std::string& path, PluginLibrary& p, std::string& error) {
  Handle h = Open(path);
  if (!h) {
    error = "cannot load " + path + " (" + LastError() + ")";
    return false;
  }
  p.module = reinterpret_cast<void*>(h);
  const char* missing =
      voltlink::ResolveExports(p, [h](const char* name) { return Symbol(h, name); });
  if (missing) error = std::string("the plug-in has no export ") + missing;
  return !missing;
}

std::string PluginSettingsPath(const PluginLibrary& p) {
  std::string path;
#ifdef _WIN32
  char name[MAX_PATH];
  DWORD n = GetModuleFileNameA(reinterpret_cast<HMODULE>(p.module), name, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {};
  path.assign(name, n);
#else
  Dl_info info{};
  if (!p.Connect || dladdr(reinterpret_cast<void*>(p.Connect), &info) == 0 || !info.dli_fname) return {};
  path = info.dli_fname;
#endif
  size_t dot = path.find_last_of('.');
  size_t slash = path.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(0, dot) + ".cfg";
}

void UnloadPlugin(PluginLibrary& p) {
  if (p.module) Close(reinterpret_cast<Handle>(p.module));
  p = PluginLibrary{};
}

#ifdef _WIN32
// LoadLibrary looks beside the program first.
std::string DefaultPluginPath() { return "voltlink.dll"; }
#else
std::string DefaultPluginPath() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "libvoltlink.so";
  std::string dir(self, static_cast<size_t>(n));
  dir.erase(dir.rfind('/') + 1);
  return dir + "libvoltlink.so";
}

#endif

}  // namespace capture
