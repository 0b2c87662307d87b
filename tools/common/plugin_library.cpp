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

template <typename Fn>
bool Resolve(Handle h, Fn& fn, const char* name, std::string& error) {
  fn = reinterpret_cast<Fn>(Symbol(h, name));
  if (!fn) error = std::string("the plug-in has no export ") + name;
  return fn != nullptr;
}

}  // namespace

bool LoadPlugin(const std::string& path, PluginLibrary& p, std::string& error) {
  Handle h = Open(path);
  if (!h) {
    error = "cannot load " + path + " (" + LastError() + ")";
    return false;
  }
  p.module = reinterpret_cast<void*>(h);
  return Resolve(h, p.Connect, "Connect", error) && Resolve(h, p.Disconnect, "Disconnect", error) &&
         Resolve(h, p.GetCalibration, "GetCalibration", error) &&
         Resolve(h, p.GetDeviceCapabilities, "GetDeviceCapabilities", error) &&
         Resolve(h, p.GetWavedeckInterfaceDescription, "GetWavedeckInterfaceDescription", error) &&
         Resolve(h, p.GetWavedeckSettings, "GetWavedeckSettings", error) &&
         Resolve(h, p.ManualTrigger, "ManualTrigger", error) && Resolve(h, p.Run, "Run", error) &&
         Resolve(h, p.SetBufferSize, "SetBufferSize", error) &&
         Resolve(h, p.SetCallbacks, "SetCallbacks", error) &&
         Resolve(h, p.SetTriggerLevel, "SetTriggerLevel", error) &&
         Resolve(h, p.SetTriggerMode, "SetTriggerMode", error) &&
         Resolve(h, p.SetTriggerSource, "SetTriggerSource", error);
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
