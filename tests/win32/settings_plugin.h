// A private copy of the real DLL in a fresh temporary folder, loaded under
// its own name, so the settings file beside it is the test's alone and the
// copy is a module of its own even when voltlink.dll is loaded already.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "voltlink_dll.h"

class SettingsPlugin : public voltlink::ExportTable {
 public:
  // Copies voltlink.dll from beside the test program; fails the test (the
  // caller checks Loaded()) when the copy or the load does not work.
  SettingsPlugin() {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    dir_ = std::string(temp) + "voltlink-settings-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(GetTickCount());
    if (!CreateDirectoryA(dir_.c_str(), nullptr)) {
      ADD_FAILURE() << "CreateDirectoryA " << dir_ << ": " << GetLastError();
      return;
    }
    dll_ = dir_ + "\\settings_plugin.dll";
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
    RemoveTree(dir_);
  }

  bool Loaded() const { return resolved_; }
  std::string CfgPath() const { return dir_ + "\\settings_plugin.cfg"; }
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

  // The folder holds only what the tests made: files and empty folders.
  static void RemoveTree(const std::string& dir) {
    if (dir.empty()) return;
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA((dir + "\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::string name = entry.cFileName;
        if (name == "." || name == "..") continue;
        const std::string path = dir + "\\" + name;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
          RemoveDirectoryA(path.c_str());
        else if (SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL))  // read-only ones too
          DeleteFileA(path.c_str());
      } while (FindNextFileA(find, &entry));
      FindClose(find);
    }
    RemoveDirectoryA(dir.c_str());
  }

  std::string dir_;
  std::string dll_;
  HMODULE module_ = nullptr;
  bool resolved_ = false;
};
