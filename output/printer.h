// Result printer: one two-port parameter as numerator and denominator.
#pragma once

struct Result;

// Prints one parameter, sign * numerator formula / denominator formula, from
// the two formula records. With `result`, its numerator, denominator and
// completeness are filled as well (the text is then printed only when the
// result channel goes somewhere). 0 on success, 1 when memory ran out, 2
// when the result was printed but memory for its data ran out.
int print_tree_buf(int sign, int numerator_formula, int denominator_formula, Result* result = nullptr);
