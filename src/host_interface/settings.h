// Settings that live beside the library in its ".cfg" file, and the
// plug-in-wide values that are not part of the host's ScopeSettings.
#pragma once

#include <cstdint>
#include <string>

#include "host_interface/plugin_api.h"
// comPortNumber: the serial link's, loaded and saved with the settings.
#include "scope/serial_link.h"

namespace voltlink {

extern int32_t calibrationOffset;
extern float calibrationGain;
// Settings have been loaded or defaulted once; until then GetCalibration
// loads them itself.
extern bool calibrationLoaded;

// Path of the settings file: the library's own path with ".cfg" in place of
// its extension, or empty when it cannot be formed.
std::string SettingsFilePath();
// The settings path for a module file name, by the same rule.
std::string SettingsPathFor(const std::string& moduleFileName);

int32_t ApplyDefaultSettings(ScopeSettings* settings);
// Points the record's per-channel fields at the plug-in's own arrays.
void AttachChannelArrays(ScopeSettings* settings);

// Loads the record and the plug-in-wide values from the text of the settings
// file at `path` (named in the log), member by member; text that is not one
// JSON document in UTF-8 gives the defaults.
int32_t LoadSettingsText(const std::string& path, std::string text, ScopeSettings* settings);
// The text of a settings file for the record and the plug-in-wide values,
// keeping the members of `oldText` (the file as it was) the plug-in does
// not use.
std::string RenderSettings(const ScopeSettings& settings, const std::string& oldText = {});

}  // namespace voltlink
