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

}  // namespace capture
