// Not compiled: the build runs only the preprocessor over this file, which
// leaves one "VOLTLINK_DEF_ROW conv name argBytes" per export, in ordinal
// order; cmake/module_definition.cmake writes voltlink.def from those rows.
// So the .def is the export list as the compiler reads it, not a copy.
#include "host_interface/export_list.h"

#define VL_DEF_ROW(ret, conv, name, argBytes, params, args, onFailure) \
  VOLTLINK_DEF_ROW conv name argBytes
VOLTLINK_EXPORTS(VL_DEF_ROW)
