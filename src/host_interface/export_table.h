// The exports as a loader sees them: one function pointer per export, each of
// its exact prototype and calling convention, filled by looking every name up
// in a loaded library. The lookup is the caller's (GetProcAddress, dlsym), so
// this header stays free of any OS.
#pragma once

#include <cstdint>
#include <type_traits>

#include "host_interface/plugin_api.h"

namespace voltlink {

struct ExportTable {
#define VL_EXPORT_POINTER(ret, conv, name, argBytes, params, args, onFailure) \
  ret(VL_##conv* name) params = nullptr;
  VOLTLINK_EXPORTS(VL_EXPORT_POINTER)
#undef VL_EXPORT_POINTER
};

// The names one export is published under.
struct ExportName {
  const char* plain;
  const char* decorated;  // "name@argBytes"; the plain name for the cdecl export
  bool stdcall;
};

#define VL_DECORATED_STDCALL(name, argBytes) #name "@" #argBytes
#define VL_DECORATED_CDECL(name, argBytes) #name
#define VL_IS_STDCALL_STDCALL true
#define VL_IS_STDCALL_CDECL false
#define VL_EXPORT_NAME(ret, conv, name, argBytes, params, args, onFailure) \
  ExportName{#name, VL_DECORATED_##conv(name, argBytes), VL_IS_STDCALL_##conv},
inline constexpr ExportName kExportNames[] = {VOLTLINK_EXPORTS(VL_EXPORT_NAME)};
#undef VL_EXPORT_NAME
#undef VL_IS_STDCALL_CDECL
#undef VL_IS_STDCALL_STDCALL
#undef VL_DECORATED_CDECL
#undef VL_DECORATED_STDCALL

enum class ExportNaming { kPlain, kDecorated };

// Fills every pointer of `table` with lookup(name), a void* for the name
// given (null when the library has none). Answers the first name that was
// not found, or null when all were.
template <typename Lookup>
const char* ResolveExports(ExportTable& table, Lookup&& lookup,
                           ExportNaming naming = ExportNaming::kPlain) {
  const ExportName* row = kExportNames;
#define VL_RESOLVE_EXPORT(ret, conv, name, argBytes, params, args, onFailure)          \
  {                                                                                    \
    const char* wanted = naming == ExportNaming::kPlain ? row->plain : row->decorated; \
    table.name = reinterpret_cast<decltype(table.name)>(lookup(wanted));               \
    if (!table.name) return wanted;                                                    \
    ++row;                                                                             \
  }
  VOLTLINK_EXPORTS(VL_RESOLVE_EXPORT)
#undef VL_RESOLVE_EXPORT
  return nullptr;
}

// What a parameter list takes on the 32-bit host's stack: every argument a
// multiple of 4 bytes, pointers 4 whatever this build's pointer size.
template <typename Arg>
constexpr uint32_t StackSlotBytes() {
  return std::is_pointer_v<Arg> ? 4u : (static_cast<uint32_t>(sizeof(Arg)) + 3u) / 4u * 4u;
}
template <typename... Args>
constexpr uint32_t StackBytes(void (*)(Args...)) {
  return (0u + ... + StackSlotBytes<Args>());
}

// A wrong argBytes would publish a decorated name that does not say what the
// function really pops: a host importing by that name would unbalance its stack.
#define VL_CHECK_ARG_BYTES(ret, conv, name, argBytes, params, args, onFailure) \
  static_assert(StackBytes(static_cast<void(*) params>(nullptr)) == argBytes,  \
                #name ": argBytes disagrees with its parameters");
VOLTLINK_EXPORTS(VL_CHECK_ARG_BYTES)
#undef VL_CHECK_ARG_BYTES

}  // namespace voltlink
