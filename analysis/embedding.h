// Embedding circuitry that turns scattering parameters into topological formulas.
#pragma once

void build_scattering_embedding();

// Whether the embedding and the conjugation of the normalizing networks fit
// the tables; when they do not, prints why and returns 0 (the scattering
// pass is then skipped).
int scattering_tables_fit();

// Whether the tables can take the given additions (nodes counted with the
// node count as it stands) and every formula graph still fits; prints nothing.
int scattering_room(int branches, int passive, int active, int nodes);
