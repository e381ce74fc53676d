// What a parameter description (or a procedure call's hidden result
// column) tells of its parameter. The agent writes it as the description's
// name, "*I", "*O", "*B" or "*U"; every other name tells nothing.
#pragma once

#include <cstdint>

struct ColDesc;

enum ParamKind : uint8_t {
  PARAM_KIND_NONE = 0,  // no mark: an ordinary name
  PARAM_KIND_IN,        // "*I": an input parameter
  PARAM_KIND_OUT,       // "*O": an output parameter (also a function's value)
  PARAM_KIND_INOUT,     // "*B": input and output
  PARAM_KIND_UNKNOWN,   // "*U": the application's parameter type decides
};

// The kind a description's name marks.
ParamKind coldesc_param_kind(const ColDesc *desc);
// Writes the kind's mark as the description's name (PARAM_KIND_NONE: an
// empty name).
void coldesc_set_param_kind(ColDesc *desc, ParamKind kind);
