/*
 * An empty program including top/d.h, which includes base/c.h, which includes top/d.h back and
 * low/a.h.
 */
#include "top/d.h"

int main() { return 0; }
