// Numeric cross-check of the printed s and F parameters against wave quantities of an independent nodal solve.
//
// What the printed parameters are. Port k of the network has voltage v_k and current
// i_k (entering its plus terminal) and a reference impedance Z_k: 1/Y0 in the default
// mode, Z0 after "n 1", 1 after "n 2" (or more), and, when an "n1" ("n2") entry names a
// normalizing network for the port, the impedance of that network between the entry's
// two nodes (the entry's mode word still heads the result). With the waves
//     a_k = v_k + Z_k i_k,    b_k = v_k - Z_k i_k
// the scattering parameters are b = S a, i.e. s_jk = b_j / a_k with the other incident
// wave zero (the other port closed by its reference impedance), and the scattering
// chain parameters are (b1, a1) = F (a2, b2):
//     F11 = b1/a2, F21 = a1/a2 with b2 = 0;    F12 = b1/b2, F22 = a1/b2 with a2 = 0,
// so that F11 = -det S / s21, F12 = s11/s21, F21 = -s22/s21, F22 = 1/s21. These are
// the power waves without their factors 1/(2 sqrt Re Z_k): with equal resistive
// references S is the usual scattering matrix; with unequal ones s12 and s21 lack the
// factors sqrt(Z2/Z1) and sqrt(Z1/Z2), which no rational function can carry.
// (The program closes each port by its reference through op amps and unit
// conductances so that the outer port voltage is a_k and the outer port current -b_k;
// S is minus the outer y matrix and F = (-C, -D; A, B) of the outer chain matrix.)
//
// Reactive normalizing networks. The denominators are evaluated with the references,
// the numerators with their conjugates: the program negates every capacitor, inductor
// and mutual inductance of a normalizing network before the numerators, which at
// s = jw with real values turns Z_k into its conjugate. With Z'_k the impedance of the
// normalizing network with those values negated (any s), U the determinant of the
// network closed at each port by its reference and no source, and U' the same with
// the negated references, the printed results are
//     s_jk = [U' s_jk(Z')] / U,    F_jk = [U' s21(Z') F_jk(Z')] / [U s21(Z)],
// each bracket being the numerator or the denominator the parameter has for
// resistive references (U, resp. U s21, is its denominator). This is checked at three
// complex frequencies. For resistive references U' = U and Z' = Z, and it reduces to
// the definitions above. For reactive ones these are not the power-wave parameters
// (b_k = v_k - conj(Z_k) i_k with the other port closed by Z, not by its conjugate):
// the numerator closes both ports by conjugates, and U'/U holds the factor T'/T of
// each reactive normalizing network's tree sum T (the sum of its spanning trees'
// admittance products), of modulus 1 at s = jw and -1 for an element in series.
// With one reactive port 1 and a resistive port 2, the printed s11 and s21 are the
// power-wave ones times T'/T, while s12 and s22 differ in magnitude.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "nodal_solver.h"
#include "result_parser.h"
#include "test_io.h"

namespace {

// The eight parameters in the order the program prints them: p request, header letter,
// the ports of the header's two argument pairs.
struct Scattering {
    const char* request;
    const char* letter;
    int first;
    int second;
};

const Scattering parameters[8] = {
    {"s11", "s", 1, 1}, {"s12", "s", 1, 2}, {"s21", "s", 2, 1}, {"s22", "s", 2, 2},
    {"f11", "F", 1, 1}, {"f12", "F", 1, 2}, {"f21", "F", 2, 1}, {"f22", "F", 2, 2},
};



// One expected value with the bound of its absolute rounding error; defined is false
// when the wave equations are singular (the printed denominator must then vanish).
struct Expected {
    bool defined;
    cplx value;
    double rounding;
};

// A netlist as the cross-check sees it: the network proper, the references of both
// ports, the network closed by its references, and the element values (v entries and
// table values) once as given and once with every c, l and m of a normalizing network
// negated.
struct Setup {
    NodalNetwork main;
    NodalNetwork ref[2];
    NodalNetwork closed;
    int mode;
    std::map<std::string, double> values;
    std::map<std::string, double> negated;
};

// Reference impedance of port p (0 or 1) at s; false when it has no value.
bool reference_impedance(const Setup& st, const std::map<std::string, double>& values, cplx s, int p, cplx* z) {
    if (!st.ref[p].has_port) {
        if (st.mode >= 2) {
            *z = 1.0;
            return true;
        }
        auto it = values.find(st.mode == 0 ? "Y0" : "Z0");
        if (it == values.end()) return false;
        *z = st.mode == 0 ? 1.0 / it->second : it->second;
        return true;
    }
    // z11 of the normalizing network, both of its "ports" on the entry's two nodes.
    ParameterDefinition z11{{'v', 1, 1}, {'i', 1, 1}, {'i', 1, 2}};
    NodalResult r = nodal_parameter(st.ref[p], values, s, z11);
    *z = r.value;
    return r.status == NODAL_OK;
}

// S and F for the references z at s: out[0..3] = s11, s12, s21, s22, out[4..7] = F11,
// F12, F21, F22, each from two wave conditions imposed on the network proper.
void wave_parameters(const Setup& st, const std::map<std::string, double>& values, cplx s, const cplx z[2],
                     Expected out[8]) {
    // Condition rows for a wave: a_p = v_p + Z_p i_p, b_p = v_p - Z_p i_p.
    auto wave = [&](char kind, int p, cplx row[4]) {
        row[2 * p - 2] = 1.0;
        row[2 * p - 1] = kind == 'a' ? z[p - 1] : -z[p - 1];
    };
    struct Drive {
        char kind[2];
        int port[2];
        cplx rhs[2];
        int b1_to, second_to;  // where b1 and the second result (b2 or a1) go
        bool second_is_b2;
    };
    const Drive drives[4] = {
        {{'a', 'a'}, {1, 2}, {1.0, 0.0}, 0, 2, true},  // a1 = 1, a2 = 0: s11, s21
        {{'a', 'a'}, {1, 2}, {0.0, 1.0}, 1, 3, true},  // a1 = 0, a2 = 1: s12, s22
        {{'a', 'b'}, {2, 2}, {1.0, 0.0}, 4, 6, false}, // a2 = 1, b2 = 0: F11, F21
        {{'a', 'b'}, {2, 2}, {0.0, 1.0}, 5, 7, false}, // a2 = 0, b2 = 1: F12, F22
    };
    double zscale = 1.0 + std::abs(z[0]) + std::abs(z[1]);
    for (const Drive& d : drives) {
        cplx coef[2][4] = {};
        for (int k = 0; k < 2; ++k) wave(d.kind[k], d.port[k], coef[k]);
        NodalPorts r = nodal_ports(st.main, values, s, coef, d.rhs);
        bool ok = r.status == NODAL_OK;
        double rounding = 1e-12 * r.largest * zscale;
        cplx b1 = r.v[1] - z[0] * r.i[1];
        cplx second = d.second_is_b2 ? r.v[2] - z[1] * r.i[2] : r.v[1] + z[0] * r.i[1];
        out[d.b1_to] = Expected{ok, b1, rounding};
        out[d.second_to] = Expected{ok, second, rounding};
    }
}

// The printed values expected at s (see the top of the file).
std::string expected_values(const Setup& st, cplx s, Expected out[8]) {
    cplx z[2], zn[2];
    for (int p = 0; p < 2; ++p)
        if (!reference_impedance(st, st.values, s, p, &z[p]) || !reference_impedance(st, st.negated, s, p, &zn[p]))
            return "no impedance of the reference of port " + std::to_string(p + 1);
    wave_parameters(st, st.values, s, z, out);
    if (st.negated == st.values) return "";
    Expected plain[8], conj[8];
    std::copy(out, out + 8, plain);
    wave_parameters(st, st.negated, s, zn, conj);
    NodalResult u = nodal_determinant(st.closed, st.values, s);
    NodalResult un = nodal_determinant(st.closed, st.negated, s);
    if (u.status != NODAL_OK || un.status != NODAL_OK) return "closed network singular or without values";
    cplx rho = un.value / u.value;
    const Expected& s21 = plain[2];
    const Expected& s21n = conj[2];
    for (int k = 0; k < 8; ++k) {
        cplx factor = k < 4 ? rho : rho * s21n.value / s21.value;
        bool defined = conj[k].defined && (k < 4 || (s21.defined && s21n.defined && s21.value != 0.0));
        out[k] = Expected{defined, factor * conj[k].value, std::abs(factor) * conj[k].rounding};
    }
    return "";
}

// Empty when the printed function agrees with e; else what differs. The tolerance
// is relative to the sizes of the printed terms and widened by the solver's rounding.
std::string compare(const ParsedFunction& f, const std::map<std::string, double>& printed, cplx s, const Expected& e) {
    constexpr double TOLERANCE = 1e-9;
    if (f.numerator.suppressed || f.denominator.suppressed) return "expression printing suppressed";
    PolyValue num = evaluate_poly(f.numerator, s, printed);
    PolyValue den = evaluate_poly(f.denominator, s, printed);
    if (!num.missing.empty() || !den.missing.empty())
        return "printed factor '" + num.missing + den.missing + "' has no value in the table";
    bool den_zero = std::abs(den.value) <= TOLERANCE * den.scale;
    std::ostringstream why;
    why.precision(15);
    if (!e.defined) {
        if (den_zero) return "";
        why << "undefined (singular wave equations) but the printed denominator is " << den.value;
        return why.str();
    }
    if (den_zero) {
        why << "printed denominator is zero, expected " << e.value;
        return why.str();
    }
    double error = std::abs(num.value - e.value * den.value);
    if (error <= TOLERANCE * (num.scale + std::abs(e.value) * den.scale) + e.rounding * den.scale) return "";
    why << "printed " << num.value / den.value << ", expected " << e.value;
    return why.str();
}

struct ScatterCase {
    const char* name;
    std::string netlist;  // network, port designator and references, without requests
    std::string values;   // "name value ..." for every element without a v entry
};

void check_case(const ScatterCase& c) {
    Setup st;
    NodalNetwork nw = nodal_read_netlist(c.netlist);
    ASSERT_TRUE(nw.error.empty()) << nw.error;
    nodal_split_references(nw, &st.main, st.ref);
    st.mode = nw.normalization;
    st.values = parse_values(c.values);
    for (const auto& [name, value] : nw.values) {
        ASSERT_EQ(st.values.count(name), 0u) << name << " has a v entry and a table value";
        st.values[name] = value;
    }
    st.negated = st.values;
    std::map<std::string, double> printed = parse_values(c.values);
    for (int p = 0; p < 2; ++p)
        for (const NodalElement& el : st.ref[p].elements) {
            for (const NodalElement& other : st.main.elements)
                ASSERT_NE(el.name, other.name) << "reference element shares its name with the network";
            if (el.kind == NK_C || el.kind == NK_L || el.kind == NK_M) st.negated[el.name] = -st.values.at(el.name);
        }

    // The network closed by its references: each normalizing network with its first
    // node on the port's minus terminal and its second on the plus terminal, else a
    // resistor of the reference impedance.
    st.closed = st.main;
    for (int p = 0; p < 2; ++p) {
        int plus = nw.port[2 * p], minus = nw.port[2 * p + 1];
        if (!st.ref[p].has_port) {
            std::string name = "zref" + std::to_string(p + 1);
            st.closed.elements.push_back(NodalElement{NK_Z, name, {plus, minus, 0, 0}, false});
            cplx z;  // Y0, Z0 or unity: the same at every s
            ASSERT_TRUE(reference_impedance(st, st.values, 1.0, p, &z)) << "no value for the reference element";
            st.values[name] = st.negated[name] = z.real();
            continue;
        }
        for (NodalElement el : st.ref[p].elements) {
            for (int& label : el.node)
                label = label == nw.reference[p][0] ? minus : label == nw.reference[p][1] ? plus : label;
            st.closed.elements.push_back(el);
        }
    }

    std::string input = c.netlist;
    for (const Scattering& sp : parameters) input += std::string("p ") + sp.request + "\n";
    std::string output = run_program(input + "end\n");
    ParsedOutput parsed = parse_results(output);
    ASSERT_TRUE(parsed.error.empty()) << parsed.error << "\n--- output ---\n" << output;
    ASSERT_EQ(parsed.functions.size(), 8u) << output;

    const char* word = st.mode == 0 ? "Y0" : st.mode == 1 ? "Z0" : "unity";
    const cplx frequencies[3] = {cplx(0.3, 1.1), cplx(-0.7, 0.2), cplx(0.0, 2.5)};
    Expected expected[3][8];
    for (int f = 0; f < 3; ++f) {
        std::string why = expected_values(st, frequencies[f], expected[f]);
        ASSERT_TRUE(why.empty()) << why;
    }
    for (int k = 0; k < 8; ++k) {
        const ParsedFunction& f = parsed.functions[static_cast<size_t>(k)];
        const Scattering& sp = parameters[k];
        const int* port = nw.port;
        EXPECT_TRUE(f.scattering && f.letter == sp.letter && f.normalization == word &&
                    f.port[0] == port[2 * sp.first - 2] && f.port[1] == port[2 * sp.first - 1] &&
                    f.port[2] == port[2 * sp.second - 2] && f.port[3] == port[2 * sp.second - 1])
            << sp.request << ": header " << f.header;
        for (int q = 0; q < 3; ++q) {
            std::string why = compare(f, printed, frequencies[q], expected[q][k]);
            EXPECT_TRUE(why.empty()) << sp.request << " at s = " << frequencies[q] << ": " << why;
        }
    }
}

// Networks and references are combined into every pairing.
struct Piece {
    const char* name;
    const char* text;
    const char* values;
};

const Piece networks[] = {
    {"resistive_t", "r1 1 3\nr2 3 2\nr3 3 0\nf 1 0 2 0\n", "r1 1.3 r2 2.1 r3 0.7"},
    {"rlc_floating_port", "l1 1 2\nc1 2 0\nr1 2 3\nc2 3 4\nr2 4 0\nf 1 0 3 4\n", "l1 0.9 c1 1.4 r1 2.2 c2 0.6 r2 1.7"},
    {"transconductance_miller", "r1 1 0\ngm1 2 0 1 0\nr2 2 0\nc1 1 2\nf 1 0 2 0\n", "r1 1.4 gm1 2.6 r2 0.8 c1 0.3"},
    {"op_amp_integrator", "rin 1 3\nrf 3 2\ncf 3 2\no 2 0 0 3\nro 2 4\nf 1 0 4 0\n", "rin 1.1 rf 4.7 cf 0.35 ro 0.6"},
    {"gyrator", "r1 1 0\ngy1 1 0 2 0\nc1 2 0\nr2 2 3\nc2 3 0\nf 1 0 3 0\n", "r1 2.5 gy1 1.3 c1 0.7 r2 0.9 c2 1.6"},
};

const Piece references[] = {
    {"Y0", "", "Y0 0.45"},
    {"Z0", "n 1\n", "Z0 1.9"},
    {"unity", "n 2\n", ""},
    {"resistive_networks", "n1 81 82\nn2 83 84\nr01 81 82 v 1.6\nr02 84 83\n", "r02 2.4"},
};

// Names the piece in test listings instead of dumping the struct's bytes.
void PrintTo(const Piece& p, std::ostream* os) { *os << p.name; }

class ScatteringCrossCheck : public ::testing::TestWithParam<std::tuple<Piece, Piece>> {};

TEST_P(ScatteringCrossCheck, PrintedParametersMatchWaveSolve) {
    const auto& [network, reference] = GetParam();
    check_case({network.name, std::string(network.text) + reference.text,
                std::string(network.values) + " " + reference.values});
}

INSTANTIATE_TEST_SUITE_P(Networks, ScatteringCrossCheck,
                         ::testing::Combine(::testing::ValuesIn(networks), ::testing::ValuesIn(references)),
                         [](const ::testing::TestParamInfo<std::tuple<Piece, Piece>>& param_info) {
                             return std::string(std::get<0>(param_info.param).name) + "_" +
                                    std::get<1>(param_info.param).name;
                         });

// Reactive normalizing networks: numerators with the conjugated, denominators with the
// given references (formula at the top of the file). Series and parallel elements,
// one reactive port next to a Y0 or Z0 port. The second case negates a single element,
// so a converter that also flipped the numerator's sign shows there; the coupled
// coils in series have the impedance s(l02 + l03 + 2 m02), odd in the mutual
// inductance, so a coupling left unconjugated shows.
TEST(ScatteringCrossCheckReactive, NumeratorsUseConjugateReferences) {
    const ScatterCase cases[] = {
        {"series_rc_and_parallel_rl",
         "r1 1 0\ngm1 2 0 1 0\nr2 2 0\nc1 1 2\nf 1 0 2 0\n"
         "n1 81 82\nn2 83 84\nr01 81 85\nc01 85 82\nr02 83 84\nl02 84 83\n",
         "r1 1.4 gm1 2.6 r2 0.8 c1 0.3 r01 1.6 c01 0.8 r02 2.4 l02 1.2"},
        {"parallel_rc_next_to_y0",
         "r1 1 0\ngy1 1 0 2 0\nc1 2 0\nr2 2 3\nc2 3 0\nf 1 0 3 0\nn1 81 82\nr01 81 82\nc01 82 81 v 0.55\n",
         "r1 2.5 gy1 1.3 c1 0.7 r2 0.9 c2 1.6 r01 1.2 Y0 0.45"},
        {"coupled_coils_next_to_z0",
         "r1 1 3\nr2 3 2\nr3 3 0\nf 1 0 2 0\nn 1\nn2 83 84\nl02 83 85\nm02 83 85 85 84\nl03 85 84\nr02 83 84\n",
         "r1 1.3 r2 2.1 r3 0.7 Z0 1.9 l02 1.1 m02 0.6 l03 0.9 r02 1.5"},
    };
    for (const ScatterCase& c : cases) {
        SCOPED_TRACE(c.name);
        check_case(c);
    }
}

}  // namespace
