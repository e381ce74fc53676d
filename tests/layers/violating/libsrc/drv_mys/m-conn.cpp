// An agent source that includes the transaction layer's header (its row
// allows it): with the layer's source beside it, which reads this module's
// records, the two modules reach each other across their folders.
#include "xa/tp_layer.h"
