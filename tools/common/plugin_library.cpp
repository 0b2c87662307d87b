#include "plugin_library.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace capture {
namespace {

#ifdef _WIN32
using Handle = HMODULE;
Handle Open(const std::string& path) { return LoadLibraryA(path.c_str()); }
void* Symbol(Handle h, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(h, name));
}
// The DLL names a PE file imports, read from its import directory; empty
// when it cannot be read as a 32-bit PE file.
std::vector<std::string> ImportedDlls(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> names;
  auto at = [&image](size_t offset, size_t bytes) { return offset + bytes <= image.size(); };
  if (!at(0, sizeof(IMAGE_DOS_HEADER))) return names;
  auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image.data());
  size_t ntAt = static_cast<size_t>(dos->e_lfanew);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE || !at(ntAt, sizeof(IMAGE_NT_HEADERS32))) return names;
  auto nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(image.data() + ntAt);
  if (nt->Signature != IMAGE_NT_SIGNATURE ||
      nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC)
    return names;
  auto sections = IMAGE_FIRST_SECTION(nt);
  // A relative address in the loaded image, as an offset in the file.
  auto fileOffset = [&](DWORD rva) -> size_t {
    for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
      const IMAGE_SECTION_HEADER& sec = sections[i];
      if (rva >= sec.VirtualAddress && rva < sec.VirtualAddress + sec.SizeOfRawData)
        return rva - sec.VirtualAddress + sec.PointerToRawData;
    }
    return SIZE_MAX;
  };
  DWORD importRva = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
  for (size_t d = fileOffset(importRva); d != SIZE_MAX && at(d, sizeof(IMAGE_IMPORT_DESCRIPTOR));
       d += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
    auto desc = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(image.data() + d);
    if (desc->Name == 0) break;
    size_t name = fileOffset(desc->Name);
    if (name == SIZE_MAX || !at(name, 1)) break;
    names.emplace_back(image.c_str() + name);
  }
  return names;
}

// Error 126 says only that some module was not found: the plug-in itself, or
// a DLL it needs, which is named (found beside the plug-in, or on the path).
std::string MissingModule(const std::string& path) {
  if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return "no such file";
  std::string folder = path.substr(0, path.find_last_of("\\/") + 1);
  std::string missing;
  for (const std::string& dll : ImportedDlls(path)) {
    char found[MAX_PATH];
    bool beside =
        !folder.empty() && GetFileAttributesA((folder + dll).c_str()) != INVALID_FILE_ATTRIBUTES;
    if (!beside && !SearchPathA(nullptr, dll.c_str(), nullptr, MAX_PATH, found, nullptr))
      missing += (missing.empty() ? "" : ", ") + dll;
  }
  return missing.empty() ? "a DLL it needs is missing" : "a DLL it needs is missing: " + missing;
}

// The folder a load of `path` looks in, absolute, as a user would go and look.
std::string FolderLookedIn(const std::string& path) {
  char full[MAX_PATH];
  char* name = nullptr;
  DWORD n = GetFullPathNameA(path.c_str(), MAX_PATH, full, &name);
  if (n == 0 || n >= MAX_PATH || !name) return {};
  return std::string(full, static_cast<size_t>(name - full));
}

std::string LastError(const std::string& path) {
  DWORD e = GetLastError();
  if (e == ERROR_MOD_NOT_FOUND) return MissingModule(path);
  if (e == ERROR_BAD_EXE_FORMAT) return "not a 32-bit Windows DLL";
  if (e == ERROR_ACCESS_DENIED) return "access denied";
  return "error " + std::to_string(e);
}
void Close(Handle h) { FreeLibrary(h); }
#else
using Handle = void*;
Handle Open(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
void* Symbol(Handle h, const char* name) { return dlsym(h, name); }
void Close(Handle h) { dlclose(h); }
std::string LastError(const std::string&) {
  const char* e = dlerror();
  return e ? e : "unknown error";
}

// The folder a load of `path` looks in; a bare name goes to the library
// search path instead, which has no one folder to name.
std::string FolderLookedIn(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  std::string folder = path.substr(0, slash + 1);
  if (folder[0] == '/') return folder;
  char cwd[PATH_MAX];
  return getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + folder : folder;
}
#endif

}  // namespace

bool LoadPlugin(const std::string& path, PluginLibrary& p, std::string& error) {
  Handle h = Open(path);
  if (!h) {
    // The reason first (reading it may clear it), then where it looked.
    error = "cannot load " + path + " (" + LastError(path) + ")";
    if (std::string folder = FolderLookedIn(path); !folder.empty())
      error += "; looked in the folder " + folder;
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
  if (!p.Connect || dladdr(reinterpret_cast<void*>(p.Connect), &info) == 0 || !info.dli_fname)
    return {};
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
// Beside the program, by its full path: where a failed load looked can then
// be named, and no other voltlink.dll on the search path stands in for it.
std::string DefaultPluginPath() {
  char self[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return "voltlink.dll";
  std::string dir(self, n);
  dir.erase(dir.find_last_of("\\/") + 1);
  return dir + "voltlink.dll";
}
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
