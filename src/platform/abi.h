// Calling conventions of the host boundary. The host is a 32-bit Windows
// program: exports and hooks are stdcall (callee pops) except where a
// declaration says cdecl. Other targets have one convention, so these vanish.
#pragma once

#if defined(_WIN32) && !defined(_WIN64)
#define VL_STDCALL __stdcall
#define VL_CDECL __cdecl
// Built for the host's own ABI, where the records' sizes can be checked.
#define VL_HOST_ABI 1
#else
#define VL_STDCALL
#define VL_CDECL
#define VL_HOST_ABI 0
#endif

#if defined(_WIN32)
#define VL_EXPORT  // the module definition file publishes the exports
#else
#define VL_EXPORT __attribute__((visibility("default")))
#endif
