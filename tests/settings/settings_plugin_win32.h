// A private copy of the real DLL in a fresh temporary folder, loaded under
// its own name, so the settings file beside it is the test's alone and the
// copy is a module of its own even when voltlink.dll is loaded already.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "temp_dir.h"
#include "voltlink_dll.h"

class SettingsPlugin : public voltlink::ExportTable {
 public:
  // Copies voltlink.dll from beside the test program; fails the test (the
  // caller checks Loaded()) when the copy or the load does not work.
  SettingsPlugin() {
    if (dir_.path().empty()) {
      ADD_FAILURE() << "no temporary folder: " << GetLastError();
      return;
    }
    dll_ = dir_.path() + "\\settings_plugin.dll";
    if (!CopyFileA(BesideProgram("voltlink.dll").c_str(), dll_.c_str(), TRUE)) {
      ADD_FAILURE() << "CopyFileA: " << GetLastError();
      return;
    }
    module_ = LoadLibraryA(dll_.c_str());
    if (!module_) {
      ADD_FAILURE() << "LoadLibraryA " << dll_ << ": " << GetLastError();
      return;
    }
    const char* missing = ResolveEveryExport(module_, *this);
    if (missing) ADD_FAILURE() << "export " << missing << " missing";
    resolved_ = !missing;
  }

  ~SettingsPlugin() {
    if (module_) FreeLibrary(module_);
  }

  bool Loaded() const { return resolved_; }
  std::string CfgPath() const { return dir_.path() + "\\settings_plugin.cfg"; }
  std::string TmpPath() const { return CfgPath() + ".tmp"; }

  // Bytes exactly as given and as on disk: no line-end translation here.
  void WriteCfg(const std::string& bytes) const { WriteBytes(CfgPath(), bytes); }
  std::string ReadCfg() const { return ReadBytes(CfgPath()); }

  static void WriteBytes(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }

  static std::string ReadBytes(const std::string& path) {
    std::string bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, got);
    std::fclose(f);
    return bytes;
  }

 private:
  static std::string BesideProgram(const char* file) {
    char self[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    std::string path(self, n);
    return path.substr(0, path.find_last_of('\\') + 1) + file;
  }

  // First, so it goes last: the copy is unloaded before its folder goes.
  testing_support::TempDir dir_{"voltlink-settings"};
  std::string dll_;
  HMODULE module_ = nullptr;
  bool resolved_ = false;
};
