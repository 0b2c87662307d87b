// The scope's trigger modes and edges. Their numbers are those of the
// settings file, the settings record and the device description's lists
// (2 = auto); the host's trigger-mode index (2 = single) is a numbering of
// its own, translated once, at the export.
#pragma once

#include <cstdint>

namespace voltlink {

enum class TriggerMode : uint8_t { Single = 0, Normal = 1, Auto = 2, FreeRun = 3 };
enum class TriggerEdge : uint8_t { Rising = 0, Falling = 1 };

// The byte a record slot or a device-description list holds for it.
constexpr uint8_t ToByte(TriggerMode mode) { return static_cast<uint8_t>(mode); }
constexpr uint8_t ToByte(TriggerEdge edge) { return static_cast<uint8_t>(edge); }

}  // namespace voltlink
