// A runtime-library header that includes a header of a folder above it,
// which its row of the table does not allow: the check must refuse this
// tree.
#pragma once

#include "core/stmt.h"
