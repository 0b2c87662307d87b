// -d COMn on Windows: the plug-in opens the port its .cfg names, so the run
// uses a copy of the plug-in beside a .cfg that is the user's with
// ComPortNumber set to n. These are the pure parts of that.
#pragma once

#include <string>

namespace capture {

// The number of a COM port as Windows users write it: COM4, com4, \\.\COM4;
// 0 when `device` is none of these.
int ComNumberOf(const std::string& device);

// The settings text `cfg` (the user's file, comments allowed) with its
// ComPortNumber set to `number`, every other member as it was; an absent
// file (`exists` false) gives a file of that one member. Empty with `error`
// set when the user's text is no JSON object, which the copy could not keep.
std::string WithComPort(const std::string& cfg, bool exists, int number, std::string& error);

}  // namespace capture
