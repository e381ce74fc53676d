// A data-exchange header that includes the agent's private request header,
// spaced as the preprocessor allows: the check must refuse this tree.
#pragma once

// clang-format off
#  include <drv_mys/m-req.h>
// clang-format on
