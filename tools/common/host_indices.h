// The host's indices for trigger mode, edge and buffer size, as the plug-in's
// tables number them, and their names on a tool's command line.
#pragma once

#include <string>

#include "host_interface/device_tables.h"

namespace common {

// The host's trigger-mode and edge indices by name, from the plug-in's lists.
inline constexpr int kAutoMode = voltlink::HostIndexOf(voltlink::TriggerMode::Auto);
inline constexpr int kNormalMode = voltlink::HostIndexOf(voltlink::TriggerMode::Normal);
inline constexpr int kSingleMode = voltlink::HostIndexOf(voltlink::TriggerMode::Single);
inline constexpr int kFreeRunMode = voltlink::HostIndexOf(voltlink::TriggerMode::FreeRun);
inline constexpr int kRisingEdge = voltlink::HostIndexOf(voltlink::TriggerEdge::Rising);
inline constexpr int kFallingEdge = voltlink::HostIndexOf(voltlink::TriggerEdge::Falling);

int ModeIndex(const std::string& name);  // -1 when unknown
int EdgeIndex(const std::string& name);  // -1 when unknown
int BufferSizeIndex(int samples);        // -1 when not one of the six sizes
const char* ModeName(int index);
const char* EdgeName(int index);

}  // namespace common
