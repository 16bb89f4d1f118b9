// The built-in manual.
#pragma once

void print_help();
