#include "low/a.h"
#include "top/d.h"
