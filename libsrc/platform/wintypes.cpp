// Compile-time checks of the type widths the driver relies on.
#include "platform/wintypes.h"
