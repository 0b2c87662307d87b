// The DLL as the host sees it: loaded by name, every export resolved with
// GetProcAddress and called through its exact stdcall (or cdecl) prototype.
#pragma once

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// winspool.h maps this name to DeviceCapabilitiesA; the plug-in has a record of it.
#undef DeviceCapabilities

#include <string>

#include "host_interface/export_table.h"

struct VoltlinkDll : voltlink::ExportTable {
  HMODULE module = nullptr;
};

// Loads `path` (default: voltlink.dll beside the test program) once per
// process and resolves every export by its plain name; aborts the test
// program when the library or an export is missing.
VoltlinkDll& Dll(const char* path = "voltlink.dll");

// Fills `table` from `module` by the plain names; answers the first name
// the module lacks, or null when it has them all.
const char* ResolveEveryExport(HMODULE module, voltlink::ExportTable& table);

// Resolves one name, plain or decorated; null when absent.
FARPROC Export(const char* name);
