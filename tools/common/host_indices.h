// The host's indices for trigger mode, edge and buffer size, as the plug-in's
// tables number them, and their names on a tool's command line.
#pragma once

#include <string>

namespace common {

int ModeIndex(const std::string& name);  // -1 when unknown
int EdgeIndex(const std::string& name);  // -1 when unknown
int BufferSizeIndex(int samples);        // -1 when not one of the six sizes
const char* ModeName(int index);
const char* EdgeName(int index);

}  // namespace common
