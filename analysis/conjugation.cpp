// Conjugation of normalizing networks (placeholder).
#include "analysis/conjugation.h"

void conjugate_normalizing_networks() {}
void negate_passive_element(int) {}
void negate_active_element(int) {}
