// The built-in manual (placeholder).
#include "input/help.h"

void print_help() {}
