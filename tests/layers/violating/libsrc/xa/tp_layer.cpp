// A transaction-layer source that reads the agent's connection records: the
// check must refuse this tree, for the header the xa row never lets in and
// for the cycle it closes with the agent's source beside it, which includes
// the layer's header as the agent's table does to install the layer.
#include "drv_mys/m-conn.h"
