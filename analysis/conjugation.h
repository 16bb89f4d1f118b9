// Conjugation of the reactive elements of the normalizing networks.
#pragma once

void conjugate_normalizing_networks();
void negate_passive_element(int edge);
void negate_active_element(int edge);
