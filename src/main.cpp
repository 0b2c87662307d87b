// The library's exports. Each one only guards the boundary and forwards:
// nothing thrown inside the plug-in may unwind into the host.
#include "host_interface/api.h"
#include "host_interface/plugin_api.h"
#include "waveform/waveform.h"

namespace voltlink {
// The built-in signal generator's component list ("none", "DC offset",
// "Sinus", "Square", "Noise"). It is built by static initialisation at load,
// with no side effect; no export uses it.
extern const waveform::Generator signalGenerator;
const waveform::Generator signalGenerator = waveform::basic_generator();
}  // namespace voltlink

namespace api = voltlink::api;

// Each export forwards to its implementation; whatever that throws stops
// here and the host gets the export's failure value instead.
#define VL_DEFINE_EXPORT(ret, conv, name, argBytes, params, args, onFailure) \
  ret VL_##conv name params {                                                \
    try {                                                                    \
      return api::name args;                                                 \
    } catch (...) {                                                          \
      return ret(onFailure);                                                 \
    }                                                                        \
  }

extern "C" {
VOLTLINK_EXPORTS(VL_DEFINE_EXPORT)
}  // extern "C"

#undef VL_DEFINE_EXPORT
