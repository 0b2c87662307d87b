// The plug-in as the host application sees it: a library loaded by path and
// its exports looked up by name.
#pragma once

#include <string>

#include "host_interface/export_table.h"

namespace capture {

struct PluginLibrary : voltlink::ExportTable {
  void* module = nullptr;  // the loaded library, for UnloadPlugin
};

// Loads the library and resolves every export by its plain name. False with
// `error` set when the library or one export is missing.
bool LoadPlugin(const std::string& path, PluginLibrary& plugin, std::string& error);

// Unloads a library LoadPlugin loaded (after Disconnect: no thread of it runs).
void UnloadPlugin(PluginLibrary& plugin);

// The plug-in's file name beside the running program.
std::string DefaultPluginPath();

// Where the loaded plug-in reads its settings: its own file, extension .cfg
// (voltlink.dll -> voltlink.cfg, libvoltlink.so -> libvoltlink.cfg). Empty
// when the library's own path cannot be told.
std::string PluginSettingsPath(const PluginLibrary& plugin);

}  // namespace capture
