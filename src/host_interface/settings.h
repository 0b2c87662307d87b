// Settings that live beside the library in its ".cfg" file, and the
// plug-in-wide values that are not part of the host's ScopeSettings.
#pragma once

#include <cstdint>
#include <string>

#include "host_interface/plugin_api.h"

namespace voltlink {

// The COM port Connect opens; 3 until a settings file says otherwise.
extern int32_t comPortNumber;
extern int32_t calibrationOffset;
extern float calibrationGain;
extern bool calibrationLoaded;

// Path of the settings file, or empty when it cannot be formed.
std::string SettingsFilePath();
int32_t ApplyDefaultSettings(ScopeSettings* settings);

}  // namespace voltlink
