// What the host application sees: the exported functions, declared over the
// records and hook types they exchange (host_records/host_records.h).
#pragma once

#include <cstdint>

#include "host_interface/export_list.h"
#include "host_records/host_records.h"
#include "platform/abi.h"

extern "C" {

// The exports themselves, from the one list of them.
#define VL_DECLARE_EXPORT(ret, conv, name, argBytes, params, args, onFailure) \
  VL_EXPORT ret VL_##conv name params;
VOLTLINK_EXPORTS(VL_DECLARE_EXPORT)
#undef VL_DECLARE_EXPORT

}  // extern "C"
