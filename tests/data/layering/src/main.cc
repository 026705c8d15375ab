/*
 * An empty program whose only include starts the cycle between high/b.h and low/a.h.
 */
#include "high/b.h"

int main() { return 0; }
