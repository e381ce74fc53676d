// The runtime support library: every facility in one include.
#pragma once

#include "util/ansi.h"
#include "util/colattr.h"
#include "util/coldesc.h"
#include "util/dataset.h"
#include "util/errcodes.h"
#include "util/handletab.h"
#include "util/htab.h"
#include "util/md5.h"
#include "util/mpl.h"
#include "util/strutil.h"
#include "util/ulog.h"
#include "util/utalloc.h"
#include "util/utf.h"
