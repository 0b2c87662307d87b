// The implementations behind the exports. main.cpp wraps each in a guard so
// that no exception reaches the host.
#pragma once

#include "host_interface/plugin_api.h"

namespace voltlink::api {

// One per export, with the export's parameters (expanded from the list, so a
// definition that differs is an overload nobody calls, and the link fails).
#define VL_DECLARE_IMPLEMENTATION(ret, conv, name, argBytes, params, args, onFailure) \
  ret name params;
VOLTLINK_EXPORTS(VL_DECLARE_IMPLEMENTATION)
#undef VL_DECLARE_IMPLEMENTATION

// Results for a scope that cannot be allocated.
inline constexpr int32_t kNoScope = -1;

}  // namespace voltlink::api
