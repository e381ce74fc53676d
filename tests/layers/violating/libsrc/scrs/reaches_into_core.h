// A cursor-library header that breaks the include rule: the check must
// refuse this tree.
#pragma once

#include "core/objects.h"
