// Textbook definitions of the 24 ordinary two-port parameters, for checks
// against the nodal solver: numerator / denominator with the third quantity
// held at zero ("-i2" is minus i2).
#pragma once

#include <string>

#include "nodal_solver.h"

struct ParameterRow {
    const char* name;
    const char* quantity[3];
};

inline const ParameterRow parameter_rows[] = {
    {"g11", {"i1", "v1", "i2"}},  {"g12", {"i1", "i2", "v1"}},  {"g21", {"v2", "v1", "i2"}},
    {"g22", {"v2", "i2", "v1"}},  {"h11", {"v1", "i1", "v2"}},  {"h12", {"v1", "v2", "i1"}},
    {"h21", {"i2", "i1", "v2"}},  {"h22", {"i2", "v2", "i1"}},  {"y11", {"i1", "v1", "v2"}},
    {"y12", {"i1", "v2", "v1"}},  {"y21", {"i2", "v1", "v2"}},  {"y22", {"i2", "v2", "v1"}},
    {"z11", {"v1", "i1", "i2"}},  {"z12", {"v1", "i2", "i1"}},  {"z21", {"v2", "i1", "i2"}},
    {"z22", {"v2", "i2", "i1"}},  {"A", {"v1", "v2", "i2"}},    {"B", {"v1", "-i2", "v2"}},
    {"C", {"i1", "v2", "i2"}},    {"D", {"i1", "-i2", "v2"}},   {"a", {"v2", "v1", "i1"}},
    {"b", {"v2", "-i1", "v1"}},   {"c", {"i2", "v1", "i1"}},    {"d", {"i2", "-i1", "v1"}},
};

inline PortQuantity parameter_quantity(const char* q) {
    int sign = q[0] == '-' ? -1 : 1;
    if (sign < 0) ++q;
    return PortQuantity{q[0], sign, q[1] - '0'};
}

// The definition of an ordinary parameter by name; false for s and F parameters.
inline bool parameter_definition(const std::string& name, ParameterDefinition* def) {
    for (const ParameterRow& r : parameter_rows) {
        if (name != r.name) continue;
        *def = ParameterDefinition{parameter_quantity(r.quantity[0]), parameter_quantity(r.quantity[1]),
                                   parameter_quantity(r.quantity[2])};
        return true;
    }
    return false;
}
