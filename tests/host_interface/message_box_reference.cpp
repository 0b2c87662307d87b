/*
 * Shows one modal box and passes MessageBoxA's result back unchanged.
 */
#include "message_box_reference.h"

#include <windows.h>

int32_t ReferenceMessageBoxResult() {
  return MessageBoxA(nullptr, "reference", "voltlink test", MB_OK | MB_ICONINFORMATION);
}
