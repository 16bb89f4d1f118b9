// Result printer: one two-port parameter as numerator and denominator.
#pragma once

int print_tree_buf(int sign, int numerator_formula, int denominator_formula);
