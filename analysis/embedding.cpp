// Scattering embedding (placeholder).
#include "analysis/embedding.h"

void build_scattering_embedding() {}
int scattering_tables_fit() { return 1; }
