// Result printer (placeholder).
#include "output/printer.h"

int print_tree_buf(int, int, int) { return 0; }
