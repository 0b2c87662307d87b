// What a message box answers in this environment when the test host shows
// one itself (under headless Wine: the failure value -1). Apart from the
// plug-in's headers, whose names collide with <windows.h>.
#pragma once

#include <cstdint>

int32_t ReferenceMessageBoxResult();
