// Finished form of a result: substitution, common factors, content, signs,
// and the pole-zero cancellations that the numbers show.
#include "report/finish.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <unordered_map>

#include "report/messages.h"
#include "report/substitute.h"

namespace {

// A term list in ascending power of s, terms of one power in their order
// (a stable sort; the engine's lists are in that order already).
void sort_by_power(ResultTerms& p) {
    bool sorted = true;
    for (size_t g = 1; g < p.group_count() && sorted; ++g) sorted = p.group_power(g - 1) < p.group_power(g);
    if (sorted) return;
    std::vector<size_t> order(p.group_count());
    for (size_t g = 0; g < order.size(); ++g) order[g] = g;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return p.group_power(a) < p.group_power(b); });
    ResultTerms out;
    uint8_t symbols[ResultFactors::CAPACITY];
    uint8_t exponents[ResultFactors::CAPACITY];
    for (size_t g : order) {
        auto it = p.at(p.group_begin(g));
        for (size_t i = p.group_begin(g); i < p.group_end(g); ++i, ++it) {
            const ResultTerm& t = *it;
            for (size_t f = 0; f < t.factors.size(); ++f) {
                symbols[f] = static_cast<uint8_t>(out.symbol(t.factors[f].symbol));
                exponents[f] = static_cast<uint8_t>(t.factors.exponent(f));
            }
            out.add(t.power, t.coef, symbols, exponents, static_cast<int>(t.factors.size()));
        }
    }
    out.set_distinct(p.distinct());
    p = std::move(out);
}

// The polynomial with the valued symbols (none when values is null)
// multiplied in and like terms added up; a list with nothing to do is
// returned as it is (sharing its storage).
ResultTerms substitute(const ResultTerms& poly, const ValueMap* values) {
    const SymbolValues v = symbol_values(poly, values != nullptr ? *values : ValueMap{});
    if (!v.any && poly.distinct()) return poly;
    return substitute_some(poly, v);
}

// Every symbol valued: the polynomial as numbers, one term for each power
// whose exact sum is not zero.
ResultTerms substitute_numbers(const ResultTerms& poly, const ValueMap& values) {
    const PowerSums sums = substitute_all(poly, symbol_values(poly, values));
    ResultTerms out;
    for (size_t k = 0; k < sums.coef.size(); ++k)
        if (sums.present[k]) out.add(static_cast<int>(k), sums.coef[k], nullptr, nullptr, 0);
    out.set_distinct(true);
    return out;
}

// The symbols of numerator and denominator by name: joint[side][i] is the
// place in the joint list of symbol i of that side's table.
struct JointSymbols {
    size_t count = 0;
    std::vector<int> joint[2];
};

JointSymbols joint_symbols(const ResultTerms& num, const ResultTerms& den) {
    JointSymbols js;
    std::vector<std::string> names;
    for (int side = 0; side < 2; ++side) {
        const ResultTerms& p = side == 0 ? num : den;
        for (const std::string& name : p.symbols()) {
            const size_t j = static_cast<size_t>(std::find(names.begin(), names.end(), name) - names.begin());
            if (j == names.size()) names.push_back(name);
            js.joint[side].push_back(static_cast<int>(j));
        }
    }
    js.count = names.size();
    return js;
}

// The smallest exponent of each symbol (by name, summed within a term) over
// every term, by joint place; reading stops once no symbol is common.
std::vector<int> common_exponents(const ResultTerms& num, const ResultTerms& den, const JointSymbols& js) {
    std::vector<int> common(js.count, 0), here(js.count, 0);
    std::vector<int> candidates;  // symbols still common
    bool first = true;
    for (int side = 0; side < 2 && (first || !candidates.empty()); ++side) {
        const ResultTerms& p = side == 0 ? num : den;
        const std::vector<int>& joint = js.joint[side];
        for (auto it = p.begin(), end = p.end(); it != end && (first || !candidates.empty()); ++it) {
            const ResultFactors& f = it->factors;
            for (size_t k = 0; k < f.size(); ++k)
                here[static_cast<size_t>(joint[static_cast<size_t>(f.index(k))])] += f.exponent(k);
            if (first) {
                for (size_t k = 0; k < f.size(); ++k) {
                    const int j = joint[static_cast<size_t>(f.index(k))];
                    if (common[static_cast<size_t>(j)] == 0) candidates.push_back(j);
                    common[static_cast<size_t>(j)] = here[static_cast<size_t>(j)];
                }
                first = false;
            } else {
                size_t kept = 0;
                for (int j : candidates) {
                    int& c = common[static_cast<size_t>(j)];
                    c = std::min(c, here[static_cast<size_t>(j)]);
                    if (c > 0) candidates[kept++] = j;
                }
                candidates.resize(kept);
            }
            for (size_t k = 0; k < f.size(); ++k) here[static_cast<size_t>(joint[static_cast<size_t>(f.index(k))])] = 0;
        }
    }
    for (size_t j = 0; j < common.size(); ++j)
        if (std::find(candidates.begin(), candidates.end(), static_cast<int>(j)) == candidates.end()) common[j] = 0;
    return common;
}

// The common numeric content: a gcd over integers, else the magnitude of the
// denominator's lowest coefficient (always that for a unit denominator).
long double content_divisor(const ResultTerms& num, const ResultTerms& den, bool unit_denominator) {
    bool integers = !unit_denominator;
    uint64_t g = 0;
    for (const ResultTerms* p : {&num, &den})
        for (auto it = p->begin(), end = p->end(); integers && it != end; ++it) {
            const long double c = it->coef;
            if (std::abs(c) >= 9007199254740992.0L || c != std::floor(c)) {
                integers = false;
                break;
            }
            g = std::gcd(g, static_cast<uint64_t>(std::abs(c)));
        }
    if (integers) return g > 1 ? static_cast<long double>(g) : 1.0L;
    return std::abs(static_cast<long double>((den.empty() ? num : den).front().coef));
}

// p with each symbol's exponent lowered by common, powers of s by lowest,
// and its coefficients multiplied by sign / divisor.
ResultTerms divided(const ResultTerms& p, const std::vector<int>& joint, const std::vector<int>& common, int lowest,
                    long double sign, long double divisor) {
    ResultTerms out;
    std::vector<int> remap(p.symbols().size(), -1);
    uint8_t symbols[ResultFactors::CAPACITY];
    uint8_t exponents[ResultFactors::CAPACITY];
    for (const ResultTerm& t : p) {
        int n = 0;
        for (size_t k = 0; k < t.factors.size(); ++k) {
            const size_t s = static_cast<size_t>(t.factors.index(k));
            const int e = t.factors.exponent(k) - common[static_cast<size_t>(joint[s])];
            if (e <= 0) continue;
            if (remap[s] < 0) remap[s] = out.symbol(p.symbols()[s]);
            symbols[n] = static_cast<uint8_t>(remap[s]);
            exponents[n] = static_cast<uint8_t>(e);
            ++n;
        }
        const long double c = sign * (static_cast<long double>(t.coef) / divisor);
        out.add(t.power - lowest, static_cast<double>(c), symbols, exponents, n);
    }
    out.set_distinct(p.distinct());
    return out;
}

// The common powers of s and of each symbol divided out, the common numeric
// content removed and the sign fixed, as the header describes. Coefficients
// are divided in long double and rounded once.
void finish_ratio(ResultTerms& num, ResultTerms& den, bool unit_denominator) {
    sort_by_power(num);
    sort_by_power(den);
    if (num.empty() && den.empty()) return;
    int lowest = INT32_MAX;
    for (const ResultTerms* p : {&num, &den})
        if (!p->empty()) lowest = std::min(lowest, p->group_power(0));
    const JointSymbols js = joint_symbols(num, den);
    const std::vector<int> common = common_exponents(num, den, js);
    const bool any_common = std::any_of(common.begin(), common.end(), [](int e) { return e > 0; });
    const long double divisor = content_divisor(num, den, unit_denominator);
    const long double sign = (den.empty() ? num : den).front().coef < 0.0 ? -1.0L : 1.0L;
    if (lowest == 0 && !any_common && divisor == 1.0L && sign > 0.0L) return;
    num = divided(num, js.joint[0], common, lowest, sign, divisor);
    den = divided(den, js.joint[1], common, lowest, sign, divisor);
}

bool has_factors(const ResultTerms& p) {
    return std::any_of(p.begin(), p.end(), [](const ResultTerm& t) { return !t.factors.empty(); });
}

// All powers in one: its roots are 0 only.
bool single_power(const ResultTerms& p) {
    for (size_t g = 1; g < p.group_count(); ++g)
        if (p.group_power(g) != p.group_power(0)) return false;
    return true;
}

std::vector<double> to_array(const ResultTerms& p) {
    std::vector<double> c;
    for (const ResultTerm& t : p) {
        if (static_cast<size_t>(t.power) >= c.size()) c.resize(static_cast<size_t>(t.power) + 1, 0.0);
        c[static_cast<size_t>(t.power)] += t.coef;
    }
    return c;
}

ResultTerms from_array(const std::vector<double>& c) {
    ResultTerms p;
    for (size_t k = 0; k < c.size(); ++k)
        if (c[k] != 0.0) p.add(static_cast<int>(k), c[k], nullptr, nullptr, 0);
    p.set_distinct(true);
    return p;
}

// Roots shared by numerator and denominator, each complex pair listed once
// (positive imaginary part), matched within a relative distance of 1e-6.
std::vector<std::complex<double>> common_roots(const NumericRatio& r) {
    std::vector<std::complex<double>> shared;
    if (r.num.size() < 2 || r.den.size() < 2) return shared;
    const std::vector<std::complex<double>> zeros = numeric_roots(r.num);
    const std::vector<std::complex<double>> poles = numeric_roots(r.den);
    std::vector<bool> used(poles.size(), false);
    for (const std::complex<double>& z : zeros) {
        if (z.imag() < 0.0) continue;
        size_t best = poles.size();
        for (size_t j = 0; j < poles.size(); ++j) {
            if (used[j] || poles[j].imag() < 0.0 || (poles[j].imag() == 0.0) != (z.imag() == 0.0)) continue;
            if (best == poles.size() || std::abs(poles[j] - z) < std::abs(poles[best] - z)) best = j;
        }
        if (best == poles.size()) continue;
        const double scale = std::max(std::abs(z), std::abs(poles[best]));
        if (std::abs(poles[best] - z) > 1e-6 * scale) continue;
        used[best] = true;
        shared.push_back(0.5 * (z + poles[best]));
    }
    return shared;
}

int degree_of(const std::vector<std::complex<double>>& roots) {
    int d = 0;
    for (const std::complex<double>& r : roots) d += r.imag() > 0.0 ? 2 : 1;
    return d;
}

// Monic real polynomial with the given roots (and the conjugates of complex ones), ascending.
std::vector<long double> factor_of(const std::vector<std::complex<double>>& roots) {
    std::vector<long double> f{1.0L};
    auto multiply = [&](std::vector<long double> g) {
        std::vector<long double> out(f.size() + g.size() - 1, 0.0L);
        for (size_t i = 0; i < f.size(); ++i)
            for (size_t j = 0; j < g.size(); ++j) out[i + j] += f[i] * g[j];
        f = out;
    };
    for (const std::complex<double>& r : roots) {
        const long double re = r.real(), im = r.imag();
        if (im > 0.0L)
            multiply({re * re + im * im, -2.0L * re, 1.0L});
        else
            multiply({-re, 1.0L});
    }
    return f;
}

// p / f for a monic f, by long division from the top in long double.
std::vector<double> divide(const std::vector<double>& p, const std::vector<long double>& f) {
    const size_t n = p.size() - 1, m = f.size() - 1;
    std::vector<long double> rem(p.begin(), p.end());
    std::vector<long double> q(n - m + 1, 0.0L);
    for (size_t k = n + 1; k-- > m;) {
        const long double c = rem[k];
        q[k - m] = c;
        for (size_t j = 0; j <= m; ++j) rem[k - m + j] -= c * f[j];
    }
    return std::vector<double>(q.begin(), q.end());
}

// Coefficients that are rounding left by an inexact division set to zero:
// those below 1e-9 of the largest term on the circle |s| = sigma, where sigma
// (the geometric mean of the root magnitudes) makes the terms comparable.
void drop_residue(std::vector<double>& c) {
    while (!c.empty() && c.back() == 0.0) c.pop_back();
    size_t low = 0;
    while (low < c.size() && c[low] == 0.0) ++low;
    if (c.size() - low < 2) return;
    const size_t n = c.size() - 1 - low;
    const long double sigma = std::pow(std::abs(static_cast<long double>(c[low]) / static_cast<long double>(c.back())),
                                       1.0L / static_cast<long double>(n));
    long double largest = 0.0L;
    for (size_t k = low; k < c.size(); ++k)
        largest = std::max(
            largest, std::abs(static_cast<long double>(c[k])) * std::pow(sigma, static_cast<long double>(k - low)));
    for (size_t k = low; k < c.size(); ++k)
        if (std::abs(static_cast<long double>(c[k])) * std::pow(sigma, static_cast<long double>(k - low)) <
            1e-9L * largest)
            c[k] = 0.0;
}

std::string number9(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}

// The symbols of the result in order of first appearance (each term list's
// table is in that order).
std::vector<std::string> symbols_of(const Result& result) {
    std::vector<std::string> names = result.numerator.terms.symbols();
    for (const std::string& name : result.denominator.terms.symbols())
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    return names;
}

// Degree of the factor common to numerator and denominator at trial values of
// the symbols without one (twice, with different values): the smaller count.
// A polynomial of one power has no roots but 0, which finishing divides out.
int symbolic_common_degree(const Result& result, const ValueMap& values, const std::vector<std::string>& missing) {
    if (single_power(result.numerator.terms) || single_power(result.denominator.terms)) return 0;
    uint64_t state = 0x9e3779b97f4a7c15ULL;
    int degree = INT32_MAX;
    for (int trial = 0; trial < 2; ++trial) {
        ValueMap all = values;
        for (const std::string& name : missing) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            const double u = static_cast<double>(state >> 11) / 9007199254740992.0;
            all[name] = std::exp2(2.0 * u - 1.0);  // in [0.5, 2)
        }
        ResultTerms num = substitute_numbers(result.numerator.terms, all);
        ResultTerms den = substitute_numbers(result.denominator.terms, all);
        if (num.empty() || den.empty()) return 0;
        finish_ratio(num, den, true);
        degree = std::min(degree, degree_of(common_roots({to_array(num), to_array(den)})));
    }
    return degree;
}

}  // namespace

ValueMap finish_value_map(const NetlistReport& report) {
    ValueMap values;
    for (const auto& [name, value] : report.values)
        if (std::isfinite(value)) values.emplace(name, value);
    return values;
}

std::string finish_factor_text(const std::vector<std::complex<double>>& roots) {
    std::string text;
    for (const std::complex<double>& r : roots) {
        if (r.imag() > 0.0) {
            const double b = -2.0 * r.real(), c = std::norm(r);
            text += "(s^2 " + std::string(b < 0.0 ? "- " : "+ ") + number9(std::abs(b)) + " s + " + number9(c) + ")";
        } else if (r.real() == 0.0) {
            text += "s";
        } else {
            text += "(s " + std::string(r.real() > 0.0 ? "- " : "+ ") + number9(std::abs(r.real())) + ")";
        }
    }
    return text;
}

FinishedResult finish_result(const Result& result, const ValueMap& values, const FinishOptions& options) {
    FinishedResult out{&result, {}, {}, false, {}, false, {}, false, 1.0, 0, {}};
    for (const std::string& name : symbols_of(result))
        if (values.find(name) == values.end()) out.missing.push_back(name);
    if (!result.complete) return out;

    // The numbers, when every symbol has a value.
    std::vector<std::complex<double>> shared;
    if (out.missing.empty()) {
        ResultTerms num = substitute_numbers(result.numerator.terms, values);
        ResultTerms den = substitute_numbers(result.denominator.terms, values);
        finish_ratio(num, den, options.normalize_dc);
        out.has_numbers = true;
        out.numbers = {to_array(num), to_array(den)};
        shared = common_roots(out.numbers);
        if (!shared.empty() && options.cancel) {
            const std::vector<long double> f = factor_of(shared);
            std::vector<double> qn = divide(out.numbers.num, f), qd = divide(out.numbers.den, f);
            drop_residue(qn);
            drop_residue(qd);
            ResultTerms cn = from_array(qn), cd = from_array(qd);
            finish_ratio(cn, cd, true);
            out.numbers = {to_array(cn), to_array(cd)};
        }
    }

    // The finished ratio as shown.
    ResultTerms num = substitute(result.numerator.terms, options.values ? &values : nullptr);
    ResultTerms den = substitute(result.denominator.terms, options.values ? &values : nullptr);
    out.symbolic = has_factors(num) || has_factors(den);
    if (!out.symbolic && out.has_numbers) {
        num = from_array(out.numbers.num);
        den = from_array(out.numbers.den);
        if (!shared.empty() && options.cancel) finish_ratio(num, den, true);
    }
    if (options.form) finish_ratio(num, den, options.normalize_dc && !out.symbolic);
    out.numerator.terms = num;
    out.denominator.terms = den;

    const std::string& name = result.name;
    if (!shared.empty()) {
        const std::string factor = finish_factor_text(shared);
        using Shared = ReportCode<std::string, std::string>;
        const Shared code = !options.cancel ? Shared(DC_REPORT_SHARED_FACTOR)
                            : out.symbolic  ? Shared(DC_REPORT_FACTOR_CANCELLED_NUMBERS)
                                            : Shared(DC_REPORT_FACTOR_CANCELLED);
        out.notes.push_back(report_diagnostic(code, "", 0, 0, name, factor));
    } else if (!out.missing.empty() && !num.empty() && !den.empty()) {
        const int degree = symbolic_common_degree(result, values, out.missing);
        if (degree > 0) {
            using Symbolic = ReportCode<std::string, int>;
            const Symbolic code =
                options.cancel ? Symbolic(DC_REPORT_SYMBOLIC_FACTOR_CANCEL) : Symbolic(DC_REPORT_SYMBOLIC_FACTOR);
            out.notes.push_back(report_diagnostic(code, "", 0, 0, name, degree));
        }
    }

    if (options.normalize_dc) {
        if (out.symbolic) {
            if (options.values)
                out.notes.push_back(report_diagnostic(DC_REPORT_DC_NO_VALUES, "", 0, 0, name, out.missing));
            else
                out.notes.push_back(report_diagnostic(DC_REPORT_DC_NOT_SUBSTITUTED, "", 0, 0, name));
        } else if (options.form && !num.empty() && !den.empty()) {
            // The denominator's lowest coefficient is 1 here: the gain is
            // the numerator's, rounded once.
            const ResultTerm n = num.front(), d = den.front();
            out.dc_form = true;
            out.gain = n.coef / d.coef;
            out.s_power = n.power - d.power;
        }
    }
    return out;
}
