// Independent complex nodal solver: two-port parameters of a netlist by modified nodal analysis.
//
// The numeric cross-check compares every printed formula with this solver. It shares no
// code with the program: it reads the netlist text itself and solves the network as a
// dense complex linear system, with no graphs and no trees.
//
// Meaning of every element value (the symbol of an element stands for its value in
// natural units, the same units in which the printed formulas are written):
//   r, z   impedance in ohms (z is any impedance given as a number)
//   l      inductance: impedance s*l
//   g, y   admittance in siemens
//   c      capacitance: admittance s*c
//   gm     voltage-controlled current source: the current gm*(v(+in) - v(-in)) flows
//          from node +out through the source to node -out
//   o      ideal op amp (nullor): v(+in) = v(-in), no input current; the current of its
//          output pair is whatever the network needs
//   u      voltage-controlled voltage source: v(+out) - v(-out) = u*(v(+in) - v(-in)),
//          its input pair draws no current
//   b      current-controlled current source: i_in flows through a short from +in to -in;
//          the current b*i_in flows from +out through the source to -out
//   rm     current-controlled voltage source: the same short carries i_in;
//          v(+out) - v(-out) = rm*i_in
//   gy     gyrator, two transconductances of one value: the element's expansion stores
//          gm-edges (A, B, C, D) and (D, C, A, B) with A, B, C, D = +out, -out, +in, -in,
//          so the current gy*(vC - vD) flows from A through the element to B and the
//          current gy*(vA - vB) from D to C. With i1 entering A and i2 entering C:
//          i1 = gy*(vC - vD), i2 = -gy*(vA - vB), i.e. y = [[0, gy], [-gy, 0]].
//   m      mutual inductance, the coupling of two coils without their self inductances.
//          Its expansion stores two coils named m (C to Z1 and Y2 to Z3), unit elements
//          "a" and four op amps. The op amps force v(Y1) = vC, v(Y2) = v(Z2) = vB and
//          v(Z4) = vD, and KCL then shows that the first coil carries the current i_cd
//          that enters at C (it leaves at D) and the second the current i_ab that enters
//          at A (it leaves at B). The unit transconductance (Y1, Z1 -> Z2, Y2) drives
//          vC - v(Z1) = s*m*i_cd through the unit conductance A-Z2, the other one
//          (B, Z3 -> Z4, D) drives vB - v(Z3) = s*m*i_ab through Y1-Z4, so that
//              vA - vB = s*m*i_cd,    vC - vD = s*m*i_ab.
//          The solver uses these two equations directly: z = [[0, s*m], [s*m, 0]] with
//          port 1 = (A, B), port 2 = (C, D); self inductances are separate l elements.
//   x      before a one-port: the impedance negated (the expansion is a negative impedance
//          converter around the element); before a two-port: +out and -out exchanged.
//
// Port 1 current enters node i and leaves node j, v1 = v(i) - v(j); port 2 likewise with
// k and l. A parameter is the ratio of two port quantities with the third held at zero.
// For the scattering cross-check the reader also keeps the n, n1 and n2 entries, the
// normalizing networks can be split off, and the ports can be driven by any two linear
// conditions (waves); determinants of the equations compare networks closed by them.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

using cplx = std::complex<double>;

enum NodalKind { NK_R, NK_L, NK_C, NK_G, NK_Y, NK_Z, NK_GM, NK_O, NK_U, NK_B, NK_RM, NK_GY, NK_M };

struct NodalElement {
    NodalKind kind;
    std::string name;
    int node[4];   // labels: first, second for one-ports; +out, -out, +in, -in for two-ports
    bool negated;  // one-ports: impedance negated (two-ports have their labels exchanged instead)
};

// A netlist as the cross-check sees it: elements, port designator, values of v entries
// (propagated over equal names like the program does), p entries and the trace bitmap.
struct NodalNetwork {
    std::vector<NodalElement> elements;
    int port[4] = {0, 0, 0, 0};              // labels i, j, k, l
    bool has_port = false;
    std::map<std::string, double> values;    // name -> value of its first valued element
    std::vector<std::string> requests;       // p entries, as typed
    unsigned trace = 0;
    int normalization = 0;                   // n entry: 0 Y0, 1 Z0, 2 or more unity
    int reference[2][2] = {{0, 0}, {0, 0}};  // n1 / n2 entries: the two labels of each port's network
    bool has_reference[2] = {false, false};
    std::string error;                       // empty when the text was read completely
};

// One port quantity of a parameter definition: v or i (sign -1 for "-i") on port 1 or 2.
struct PortQuantity {
    char kind;  // 'v' or 'i'
    int sign;   // +1, or -1 for "-i"
    int port;   // 1 or 2
};

struct ParameterDefinition {
    PortQuantity numerator;
    PortQuantity denominator;
    PortQuantity condition;  // held at zero: v = short-circuited port, i = open port
};

// ---- netlist text reader ----

struct NodalLexer {
    const std::string* text;
    size_t pos;
};

// Next token, skipping separators (blank, tab, cr, lf, comma, semicolon) and nested
// {} comments; empty at the end of the text.
inline std::string nodal_token(NodalLexer& lx) {
    const std::string& t = *lx.text;
    int depth = 0;
    while (lx.pos < t.size()) {
        char ch = t[lx.pos];
        if (ch == '{') {
            ++depth;
        } else if (ch == '}' && depth > 0) {
            --depth;
        } else if (depth == 0 && ch != ' ' && ch != '\t' && ch != '\r' && ch != '\n' && ch != ',' &&
                   ch != ';') {
            break;
        }
        ++lx.pos;
    }
    size_t start = lx.pos;
    while (lx.pos < t.size()) {
        char ch = t[lx.pos];
        if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == ',' || ch == ';' || ch == '{')
            break;
        ++lx.pos;
    }
    return t.substr(start, lx.pos - start);
}

inline bool nodal_is(char ch, const char* set) {
    for (; *set; ++set)
        if (ch == *set) return true;
    return false;
}

// Reads a netlist up to its end entry (or the end of the text). Entry kinds are told
// apart by their first one or two letters in the same order of tests as the input
// language defines; node labels are integers, values numbers.
inline NodalNetwork nodal_read_netlist(const std::string& text) {
    NodalNetwork nw;
    NodalLexer lx{&text, 0};
    bool negate = false;
    int value_target = -2;      // element a v entry gives its value to; -1 next element, -2 x
    double pending_value = 0.0; // value of a v entry that came before its element
    std::vector<double> element_value;
    auto integer = [&](int* out) {
        std::string tok = nodal_token(lx);
        char* end = nullptr;
        long v = std::strtol(tok.c_str(), &end, 10);
        if (tok.empty() || *end != '\0') {
            nw.error = "bad integer '" + tok + "'";
            return false;
        }
        *out = static_cast<int>(v);
        return true;
    };
    for (;;) {
        std::string tok = nodal_token(lx);
        if (tok.empty()) break;
        if (tok.size() > 12) tok.resize(12);
        char c1 = tok[0];
        char c2 = tok.size() > 1 ? tok[1] : '\0';
        if (!nodal_is(c1, "vV")) value_target = -1;
        NodalElement el{};
        el.name = tok;
        int nodes = 0;
        if ((nodal_is(c1, "gGrR") && nodal_is(c2, "mM")) || nodal_is(c1, "oOuUbB")) {
            el.kind = nodal_is(c1, "gG") ? NK_GM
                      : nodal_is(c1, "oO") ? NK_O
                      : nodal_is(c1, "uU") ? NK_U
                      : nodal_is(c1, "bB") ? NK_B
                                           : NK_RM;
            nodes = 4;
        } else if (nodal_is(c1, "mM")) {
            el.kind = NK_M;
            nodes = 4;
        } else if (nodal_is(c1, "gG") && nodal_is(c2, "yY")) {
            el.kind = NK_GY;
            nodes = 4;
        } else if (nodal_is(c1, "fF")) {
            for (int q = 0; q < 4; ++q)
                if (!integer(&nw.port[q])) return nw;
            nw.has_port = true;
            continue;
        } else if (nodal_is(c1, "pP")) {
            nw.requests.push_back(nodal_token(lx));
            continue;
        } else if (nodal_is(c1, "gGzZyYrRlLcC")) {
            el.kind = nodal_is(c1, "gG")   ? NK_G
                      : nodal_is(c1, "zZ") ? NK_Z
                      : nodal_is(c1, "yY") ? NK_Y
                      : nodal_is(c1, "rR") ? NK_R
                      : nodal_is(c1, "lL") ? NK_L
                                           : NK_C;
            nodes = 2;
        } else if (nodal_is(c1, "nN")) {
            if (c2 == '\0') {
                if (!integer(&nw.normalization)) return nw;
                continue;
            }
            int labels[2] = {0, 0};
            for (int q = 0; q < 2; ++q)
                if (!integer(&labels[q])) return nw;
            if (c2 == '1' || c2 == '2') {
                int p = c2 - '1';
                nw.reference[p][0] = labels[0];
                nw.reference[p][1] = labels[1];
                nw.has_reference[p] = true;
            }
            continue;
        } else if (nodal_is(c1, "eE")) {
            break;
        } else if (nodal_is(c1, "tT")) {
            int bits = 0;
            if (!integer(&bits)) return nw;
            nw.trace |= static_cast<unsigned>(bits);
            continue;
        } else if (nodal_is(c1, "vV")) {
            std::string num = nodal_token(lx);
            char* end = nullptr;
            double v = std::strtod(num.c_str(), &end);
            if (num.empty() || *end != '\0') {
                nw.error = "bad number '" + num + "'";
                return nw;
            }
            if (value_target >= 0)
                element_value[static_cast<size_t>(value_target)] = v;
            else if (value_target == -1)
                pending_value = v;
            continue;
        } else if (nodal_is(c1, "xX")) {
            negate = true;
            continue;
        } else {
            nw.error = "unrecognized entry '" + tok + "'";
            return nw;
        }
        for (int q = 0; q < nodes; ++q)
            if (!integer(&el.node[q])) return nw;
        if (negate) {
            if (nodes == 4)
                std::swap(el.node[0], el.node[1]);
            else
                el.negated = true;
            negate = false;
        }
        value_target = static_cast<int>(nw.elements.size());
        nw.elements.push_back(el);
        element_value.push_back(pending_value);
        pending_value = 0.0;
    }
    // Every element of a name takes the value of the first element of that name that has one.
    for (size_t e = 0; e < nw.elements.size(); ++e)
        if (element_value[e] != 0.0 && nw.values.count(nw.elements[e].name) == 0)
            nw.values[nw.elements[e].name] = element_value[e];
    if (!nw.has_port && nw.error.empty()) nw.error = "no port designator";
    return nw;
}

// ---- dense complex linear system ----

// Solves a*x = b in place by Gaussian elimination with partial pivoting (a is n x n,
// row major). Returns false when a pivot falls below 1e-10 times the largest entry of
// the matrix, i.e. the system is singular for the values given. When det is given it
// receives the determinant of a (product of the pivots, signed by the row exchanges).
inline bool nodal_gauss(std::vector<cplx>& a, std::vector<cplx>& b, std::vector<cplx>& x, size_t n,
                        cplx* det = nullptr) {
    if (det != nullptr) *det = 0.0;
    cplx product = 1.0;
    double largest = 0.0;
    for (const cplx& v : a) largest = std::max(largest, std::abs(v));
    if (largest == 0.0) return false;
    for (size_t col = 0; col < n; ++col) {
        size_t pivot = col;
        for (size_t r = col + 1; r < n; ++r)
            if (std::abs(a[r * n + col]) > std::abs(a[pivot * n + col])) pivot = r;
        if (std::abs(a[pivot * n + col]) < 1e-10 * largest) return false;
        if (pivot != col) {
            for (size_t c = 0; c < n; ++c) std::swap(a[pivot * n + c], a[col * n + c]);
            std::swap(b[pivot], b[col]);
            product = -product;
        }
        product *= a[col * n + col];
        for (size_t r = col + 1; r < n; ++r) {
            cplx f = a[r * n + col] / a[col * n + col];
            if (f == cplx(0.0)) continue;
            for (size_t c = col; c < n; ++c) a[r * n + c] -= f * a[col * n + c];
            b[r] -= f * b[col];
        }
    }
    x.assign(n, cplx(0.0));
    for (size_t r = n; r-- > 0;) {
        cplx sum = b[r];
        for (size_t c = r + 1; c < n; ++c) sum -= a[r * n + c] * x[c];
        x[r] = sum / a[r * n + r];
    }
    if (det != nullptr) *det = product;
    return true;
}

// ---- modified nodal analysis ----

enum NodalStatus { NODAL_OK, NODAL_SINGULAR, NODAL_MISSING_VALUE };

struct NodalResult {
    NodalStatus status;
    cplx value;
    double rounding;      // bound of the solve's absolute rounding error in value
    std::string missing;  // name without a value (NODAL_MISSING_VALUE)
};

// The network's equations, all but two rows that the port conditions fill.
// Unknowns: the voltage of every node but the reference (the first node met), one
// current per op amp output, VCVS output, CCCS/CCVS input short, CCVS output and coil
// pair of a mutual inductance, and the two port currents. Rows: KCL of every node but
// the reference (currents leaving the node through its elements equal the current the
// ports inject), one constraint per extra current, and the two free rows.
struct NodalSystem {
    NodalStatus status = NODAL_OK;
    std::string missing;         // name without a value (NODAL_MISSING_VALUE)
    size_t n = 0;                // number of unknowns
    std::vector<cplx> a;         // n x n, row major
    int current[3] = {0, 0, 0};  // unknowns of i1 and i2 (index 1, 2)
    int plus[3] = {0, 0, 0};     // unknowns of the port nodes; -1 is the reference node
    int minus[3] = {0, 0, 0};
    int row[2] = {0, 0};         // the free rows
};

inline NodalSystem nodal_system(const NodalNetwork& nw, const std::map<std::string, double>& values, cplx s) {
    NodalSystem res;
    std::map<int, int> index;  // label -> unknown index; the reference node maps to -1
    auto node = [&](int label) {
        auto it = index.find(label);
        if (it != index.end()) return it->second;
        int k = index.empty() ? -1 : static_cast<int>(index.size()) - 1;
        index[label] = k;
        return k;
    };
    for (int q = 0; q < 4; ++q) node(nw.port[q]);
    for (const NodalElement& el : nw.elements)
        for (int q = 0; q < (el.kind <= NK_Z ? 2 : 4); ++q) node(el.node[q]);
    size_t n_nodes = index.size() - 1;

    size_t n_extra = 0;
    for (const NodalElement& el : nw.elements)
        n_extra += (el.kind == NK_O || el.kind == NK_U || el.kind == NK_B) ? 1
                   : (el.kind == NK_RM || el.kind == NK_M)                 ? 2
                                                                           : 0;
    size_t n = n_nodes + n_extra + 2;
    res.n = n;
    res.a.assign(n * n, cplx(0.0));
    std::vector<cplx>& a = res.a;
    auto at = [&](int row, int col, cplx v) {
        if (row >= 0 && col >= 0) a[static_cast<size_t>(row) * n + static_cast<size_t>(col)] += v;
    };
    auto value_of = [&](const std::string& name) {
        auto it = values.find(name);
        if (it == values.end()) {
            if (res.status == NODAL_OK) {
                res.status = NODAL_MISSING_VALUE;
                res.missing = name;
            }
            return 1.0;
        }
        return it->second;
    };
    // Current v_cols[0] - v_cols[1] times g leaving row node p and entering row node q.
    auto transfer = [&](int p, int q, int cp, int cn, cplx g) {
        at(p, cp, g);
        at(p, cn, -g);
        at(q, cp, -g);
        at(q, cn, g);
    };
    int extra = static_cast<int>(n_nodes);
    for (const NodalElement& el : nw.elements) {
        double v = el.kind == NK_O ? 0.0 : value_of(el.name);  // an op amp has no value
        int A = node(el.node[0]), B = node(el.node[1]);
        int C = el.kind <= NK_Z ? -1 : node(el.node[2]);
        int D = el.kind <= NK_Z ? -1 : node(el.node[3]);
        switch (el.kind) {
        case NK_R:
        case NK_L:
        case NK_C:
        case NK_G:
        case NK_Y:
        case NK_Z: {
            cplx y = el.kind == NK_R || el.kind == NK_Z ? cplx(1.0 / v)
                     : el.kind == NK_L                  ? 1.0 / (s * v)
                     : el.kind == NK_C                  ? s * v
                                                        : cplx(v);
            if (el.negated) y = -y;
            transfer(A, B, A, B, y);
            break;
        }
        case NK_GM:
            transfer(A, B, C, D, v);
            break;
        case NK_GY:
            transfer(A, B, C, D, v);
            transfer(D, C, A, B, v);
            break;
        case NK_O: {
            int io = extra++;
            at(A, io, 1.0);
            at(B, io, -1.0);
            at(io, C, 1.0);
            at(io, D, -1.0);
            break;
        }
        case NK_U: {
            int io = extra++;
            at(A, io, 1.0);
            at(B, io, -1.0);
            at(io, A, 1.0);
            at(io, B, -1.0);
            at(io, C, -v);
            at(io, D, v);
            break;
        }
        case NK_B: {
            int is = extra++;  // current through the input short, C to D
            at(C, is, 1.0);
            at(D, is, -1.0);
            at(is, C, 1.0);
            at(is, D, -1.0);
            at(A, is, v);
            at(B, is, -v);
            break;
        }
        case NK_RM: {
            int is = extra++;
            int io = extra++;
            at(C, is, 1.0);
            at(D, is, -1.0);
            at(is, C, 1.0);
            at(is, D, -1.0);
            at(A, io, 1.0);
            at(B, io, -1.0);
            at(io, A, 1.0);
            at(io, B, -1.0);
            at(io, is, -v);
            break;
        }
        case NK_M: {
            int iab = extra++;  // enters A, leaves B
            int icd = extra++;  // enters C, leaves D
            at(A, iab, 1.0);
            at(B, iab, -1.0);
            at(C, icd, 1.0);
            at(D, icd, -1.0);
            at(iab, A, 1.0);
            at(iab, B, -1.0);
            at(iab, icd, -s * v);
            at(icd, C, 1.0);
            at(icd, D, -1.0);
            at(icd, iab, -s * v);
            break;
        }
        }
    }
    if (res.status != NODAL_OK) return res;

    // Port currents: i1 enters i and leaves j, i2 enters k and leaves l.
    res.current[1] = static_cast<int>(n_nodes + n_extra);
    res.current[2] = static_cast<int>(n_nodes + n_extra + 1);
    res.plus[1] = node(nw.port[0]);
    res.plus[2] = node(nw.port[2]);
    res.minus[1] = node(nw.port[1]);
    res.minus[2] = node(nw.port[3]);
    for (int p = 1; p <= 2; ++p) {
        at(res.plus[p], res.current[p], -1.0);
        at(res.minus[p], res.current[p], 1.0);
    }
    res.row[0] = res.current[1];
    res.row[1] = res.current[2];
    return res;
}

// The parameter of definition def: rows "condition quantity = 0" and the normalization
// "denominator quantity = 1"; the parameter is then the numerator quantity.
inline NodalResult nodal_parameter(const NodalNetwork& nw, const std::map<std::string, double>& values,
                                   cplx s, const ParameterDefinition& def) {
    NodalResult res{NODAL_OK, cplx(0.0), 0.0, ""};
    NodalSystem sys = nodal_system(nw, values, s);
    if (sys.status != NODAL_OK) {
        res.status = sys.status;
        res.missing = sys.missing;
        return res;
    }
    size_t n = sys.n;
    std::vector<cplx>& a = sys.a;
    std::vector<cplx> b(n, cplx(0.0)), x;
    auto at = [&](int row, int col, cplx v) {
        if (row >= 0 && col >= 0) a[static_cast<size_t>(row) * n + static_cast<size_t>(col)] += v;
    };
    const int* current = sys.current;
    const int* plus = sys.plus;
    const int* minus = sys.minus;
    // Writes quantity q (times its sign) into row r.
    auto quantity = [&](int r, const PortQuantity& q) {
        if (q.kind == 'v') {
            at(r, plus[q.port], static_cast<double>(q.sign));
            at(r, minus[q.port], -static_cast<double>(q.sign));
        } else {
            at(r, current[q.port], static_cast<double>(q.sign));
        }
    };
    int condition_row = sys.row[0];
    int normal_row = sys.row[1];
    quantity(condition_row, def.condition);
    quantity(normal_row, def.denominator);
    b[static_cast<size_t>(normal_row)] = 1.0;

    if (!nodal_gauss(a, b, x, n)) {
        res.status = NODAL_SINGULAR;
        return res;
    }
    // Rounding is relative to the largest unknown, not to the value: a parameter that is
    // zero comes out as a few units of the last place of the other unknowns.
    double largest = 0.0;
    for (const cplx& v : x) largest = std::max(largest, std::abs(v));
    res.rounding = 1e-12 * largest;
    auto volt = [&](int k) { return k < 0 ? cplx(0.0) : x[static_cast<size_t>(k)]; };
    const PortQuantity& q = def.numerator;
    if (q.kind == 'v')
        res.value = static_cast<double>(q.sign) * (volt(plus[q.port]) - volt(minus[q.port]));
    else
        res.value = static_cast<double>(q.sign) * x[static_cast<size_t>(current[q.port])];
    return res;
}

// ---- general port conditions, determinant and normalizing networks ----

// Port voltages and currents under two linear port conditions
// coef[k][0]*v1 + coef[k][1]*i1 + coef[k][2]*v2 + coef[k][3]*i2 = rhs[k], k = 0, 1.
struct NodalPorts {
    NodalStatus status;
    cplx v[3];            // v1, v2 (index 1, 2)
    cplx i[3];            // i1, i2
    double largest;       // largest unknown of the solution, the scale of its rounding
    std::string missing;  // name without a value (NODAL_MISSING_VALUE)
};

inline NodalPorts nodal_ports(const NodalNetwork& nw, const std::map<std::string, double>& values, cplx s,
                              const cplx coef[2][4], const cplx rhs[2]) {
    NodalPorts res{NODAL_OK, {}, {}, 0.0, ""};
    NodalSystem sys = nodal_system(nw, values, s);
    if (sys.status != NODAL_OK) {
        res.status = sys.status;
        res.missing = sys.missing;
        return res;
    }
    size_t n = sys.n;
    std::vector<cplx> b(n, cplx(0.0)), x;
    auto at = [&](int row, int col, cplx v) {
        if (row >= 0 && col >= 0) sys.a[static_cast<size_t>(row) * n + static_cast<size_t>(col)] += v;
    };
    for (int k = 0; k < 2; ++k) {
        for (int p = 1; p <= 2; ++p) {
            at(sys.row[k], sys.plus[p], coef[k][2 * p - 2]);
            at(sys.row[k], sys.minus[p], -coef[k][2 * p - 2]);
            at(sys.row[k], sys.current[p], coef[k][2 * p - 1]);
        }
        b[static_cast<size_t>(sys.row[k])] = rhs[k];
    }
    if (!nodal_gauss(sys.a, b, x, n)) {
        res.status = NODAL_SINGULAR;
        return res;
    }
    for (const cplx& v : x) res.largest = std::max(res.largest, std::abs(v));
    auto volt = [&](int k) { return k < 0 ? cplx(0.0) : x[static_cast<size_t>(k)]; };
    for (int p = 1; p <= 2; ++p) {
        res.v[p] = volt(sys.plus[p]) - volt(sys.minus[p]);
        res.i[p] = x[static_cast<size_t>(sys.current[p])];
    }
    return res;
}

// Determinant of the network's equations with both ports open (i1 = i2 = 0). For the
// same network with other element values it changes by the same factor as the
// network's tree-sum determinant: only ratios of two such determinants mean anything.
// Zero when the system is singular.
inline NodalResult nodal_determinant(const NodalNetwork& nw, const std::map<std::string, double>& values, cplx s) {
    NodalResult res{NODAL_OK, cplx(0.0), 0.0, ""};
    NodalSystem sys = nodal_system(nw, values, s);
    if (sys.status != NODAL_OK) {
        res.status = sys.status;
        res.missing = sys.missing;
        return res;
    }
    std::vector<cplx> b(sys.n, cplx(0.0)), x;
    for (int k = 0; k < 2; ++k)
        sys.a[static_cast<size_t>(sys.row[k]) * sys.n + static_cast<size_t>(sys.current[k + 1])] += 1.0;
    if (!nodal_gauss(sys.a, b, x, sys.n, &res.value)) res.status = NODAL_SINGULAR;
    return res;
}

// Splits off the normalizing networks of the n1 and n2 entries: every element that can
// be reached from their nodes, two-port elements counting as two separate one-ports
// (an element belongs to a network when one of its pairs is reached, and reaching a
// pair reaches both its nodes). main keeps the other elements; ref[p] holds the
// network of port p + 1 with port designator (first, second, first, second), so that
// its z11 is the impedance between the entry's two nodes. Values are copied to all.
inline void nodal_split_references(const NodalNetwork& nw, NodalNetwork* main, NodalNetwork ref[2]) {
    *main = nw;
    main->elements.clear();
    std::vector<int> owner(nw.elements.size(), -1);
    for (int p = 0; p < 2; ++p) {
        ref[p] = nw;
        ref[p].elements.clear();
        ref[p].port[0] = ref[p].port[2] = nw.reference[p][0];
        ref[p].port[1] = ref[p].port[3] = nw.reference[p][1];
        ref[p].has_port = nw.has_reference[p];
        if (!nw.has_reference[p]) continue;
        std::vector<int> reached = {nw.reference[p][0], nw.reference[p][1]};
        auto is_reached = [&](int label) { return std::find(reached.begin(), reached.end(), label) != reached.end(); };
        for (bool grown = true; grown;) {
            grown = false;
            for (size_t e = 0; e < nw.elements.size(); ++e) {
                const NodalElement& el = nw.elements[e];
                int pairs = el.kind <= NK_Z ? 1 : 2;
                for (int q = 0; q < pairs; ++q) {
                    int a = el.node[2 * q], b = el.node[2 * q + 1];
                    if (!is_reached(a) && !is_reached(b)) continue;
                    if (owner[e] < 0) owner[e] = p;
                    for (int label : {a, b})
                        if (!is_reached(label)) {
                            reached.push_back(label);
                            grown = true;
                        }
                }
            }
        }
    }
    for (size_t e = 0; e < nw.elements.size(); ++e)
        (owner[e] < 0 ? main : &ref[owner[e]])->elements.push_back(nw.elements[e]);
}
