// Finished form of a result: substitution, common factors, content, signs,
// and the pole-zero cancellations that the numbers show.
#include "report/finish.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <unordered_map>

#include "report/decimal.h"

namespace {

// One term while the ratio is being finished.
struct WorkTerm {
    int power;
    long double coef;
    std::vector<ResultFactor> factors;
};

using WorkPoly = std::vector<WorkTerm>;

// Identity of a term for combining: its power and its factors in name order.
std::string term_key(int power, const std::vector<ResultFactor>& factors) {
    std::vector<const ResultFactor*> sorted;
    for (const ResultFactor& f : factors) sorted.push_back(&f);
    std::sort(sorted.begin(), sorted.end(),
              [](const ResultFactor* a, const ResultFactor* b) { return a->symbol < b->symbol; });
    std::string key = std::to_string(power);
    for (const ResultFactor* f : sorted) key += ' ' + f->symbol + '^' + std::to_string(f->exponent);
    return key;
}

// The polynomial with the valued symbols (none when values is null)
// multiplied in, exactly in decimal, and like terms added up; terms whose sum
// is zero are dropped.
WorkPoly substitute(const ResultPolynomial& poly, const ValueMap* values) {
    struct Sum {
        int power;
        Decimal coef;
        std::vector<ResultFactor> factors;
    };
    std::vector<Sum> sums;
    std::unordered_map<std::string, size_t> index;
    for (const ResultTerm& t : poly.terms) {
        Decimal coef = decimal_of(t.coef);
        std::vector<ResultFactor> kept;
        for (const ResultFactor& f : t.factors) {
            auto it = values != nullptr ? values->find(f.symbol) : ValueMap::const_iterator{};
            if (values != nullptr && it != values->end()) {
                const Decimal v = decimal_of(it->second);
                for (int e = 0; e < f.exponent; ++e) coef = decimal_mul(coef, v);
            } else {
                kept.push_back(f);
            }
        }
        auto [it, fresh] = index.emplace(term_key(t.power, kept), sums.size());
        if (fresh)
            sums.push_back({t.power, coef, kept});
        else
            sums[it->second].coef = decimal_add(sums[it->second].coef, coef);
    }
    WorkPoly out;
    for (const Sum& s : sums)
        if (!decimal_is_zero(s.coef)) out.push_back({s.power, decimal_to_double(s.coef), s.factors});
    return out;
}

bool all_integers(const WorkPoly& p) {
    for (const WorkTerm& t : p)
        if (std::abs(t.coef) >= 9007199254740992.0L || t.coef != std::floor(t.coef)) return false;
    return true;
}

void sort_by_power(WorkPoly& p) {
    std::stable_sort(p.begin(), p.end(), [](const WorkTerm& a, const WorkTerm& b) { return a.power < b.power; });
}

// The common powers of s and of each symbol divided out, the common numeric
// content removed and the sign fixed, as the header describes.
void finish_ratio(WorkPoly& num, WorkPoly& den, bool unit_denominator) {
    sort_by_power(num);
    sort_by_power(den);
    if (num.empty() && den.empty()) return;
    int lowest = INT32_MAX;
    std::map<std::string, int> common;
    bool first = true;
    for (WorkPoly* p : {&num, &den}) {
        for (const WorkTerm& t : *p) {
            lowest = std::min(lowest, t.power);
            std::map<std::string, int> here;
            for (const ResultFactor& f : t.factors) here[f.symbol] += f.exponent;
            if (first) {
                common = here;
                first = false;
            } else {
                for (auto it = common.begin(); it != common.end();) {
                    auto h = here.find(it->first);
                    if (h == here.end()) {
                        it = common.erase(it);
                    } else {
                        it->second = std::min(it->second, h->second);
                        ++it;
                    }
                }
            }
        }
    }
    for (WorkPoly* p : {&num, &den}) {
        for (WorkTerm& t : *p) {
            t.power -= lowest;
            std::vector<ResultFactor> kept;
            for (ResultFactor f : t.factors) {
                auto c = common.find(f.symbol);
                if (c != common.end()) f.exponent -= c->second;
                if (f.exponent > 0) kept.push_back(f);
            }
            t.factors = kept;
        }
    }
    // Content: a gcd over integers, else the denominator's lowest coefficient.
    const WorkPoly& lead_poly = den.empty() ? num : den;
    long double divisor = 1.0L;
    if (!unit_denominator && all_integers(num) && all_integers(den)) {
        uint64_t g = 0;
        for (const WorkPoly* p : {&num, &den})
            for (const WorkTerm& t : *p) g = std::gcd(g, static_cast<uint64_t>(std::abs(t.coef)));
        if (g > 1) divisor = static_cast<long double>(g);
    } else {
        divisor = std::abs(lead_poly.front().coef);
    }
    const long double sign = lead_poly.front().coef < 0.0L ? -1.0L : 1.0L;
    for (WorkPoly* p : {&num, &den})
        for (WorkTerm& t : *p) t.coef = sign * (t.coef / divisor);
}

ResultPolynomial to_result(const WorkPoly& p) {
    ResultPolynomial out;
    for (const WorkTerm& t : p) out.terms.push_back({t.power, static_cast<double>(t.coef), t.factors});
    return out;
}

bool has_factors(const WorkPoly& p) {
    return std::any_of(p.begin(), p.end(), [](const WorkTerm& t) { return !t.factors.empty(); });
}

std::vector<double> to_array(const WorkPoly& p) {
    std::vector<double> c;
    for (const WorkTerm& t : p) {
        if (static_cast<size_t>(t.power) >= c.size()) c.resize(static_cast<size_t>(t.power) + 1, 0.0);
        c[static_cast<size_t>(t.power)] += static_cast<double>(t.coef);
    }
    return c;
}

WorkPoly from_array(const std::vector<double>& c) {
    WorkPoly p;
    for (size_t k = 0; k < c.size(); ++k)
        if (c[k] != 0.0) p.push_back({static_cast<int>(k), c[k], {}});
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

std::vector<std::string> symbols_of(const Result& result) {
    std::vector<std::string> names;
    for (const ResultPolynomial* p : {&result.numerator, &result.denominator})
        for (const ResultTerm& t : p->terms)
            for (const ResultFactor& f : t.factors)
                if (std::find(names.begin(), names.end(), f.symbol) == names.end()) names.push_back(f.symbol);
    return names;
}

// Degree of the factor common to numerator and denominator at trial values of
// the symbols without one (twice, with different values): the smaller count.
int symbolic_common_degree(const Result& result, const ValueMap& values, const std::vector<std::string>& missing) {
    uint64_t state = 0x9e3779b97f4a7c15ULL;
    int degree = INT32_MAX;
    for (int trial = 0; trial < 2; ++trial) {
        ValueMap all = values;
        for (const std::string& name : missing) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            const double u = static_cast<double>(state >> 11) / 9007199254740992.0;
            all[name] = std::exp2(2.0 * u - 1.0);  // in [0.5, 2)
        }
        WorkPoly num = substitute(result.numerator, &all), den = substitute(result.denominator, &all);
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
        WorkPoly num = substitute(result.numerator, &values), den = substitute(result.denominator, &values);
        finish_ratio(num, den, options.normalize_dc);
        out.has_numbers = true;
        out.numbers = {to_array(num), to_array(den)};
        shared = common_roots(out.numbers);
        if (!shared.empty() && options.cancel) {
            const std::vector<long double> f = factor_of(shared);
            std::vector<double> qn = divide(out.numbers.num, f), qd = divide(out.numbers.den, f);
            drop_residue(qn);
            drop_residue(qd);
            WorkPoly cn = from_array(qn), cd = from_array(qd);
            finish_ratio(cn, cd, true);
            out.numbers = {to_array(cn), to_array(cd)};
        }
    }

    // The finished ratio as shown.
    WorkPoly num = substitute(result.numerator, options.values ? &values : nullptr);
    WorkPoly den = substitute(result.denominator, options.values ? &values : nullptr);
    out.symbolic = has_factors(num) || has_factors(den);
    if (!out.symbolic && out.has_numbers) {
        num = from_array(out.numbers.num);
        den = from_array(out.numbers.den);
        if (!shared.empty() && options.cancel) finish_ratio(num, den, true);
    }
    finish_ratio(num, den, options.normalize_dc && !out.symbolic);
    out.numerator = to_result(num);
    out.denominator = to_result(den);

    const std::string& name = result.name;
    if (!shared.empty()) {
        std::string message = name + ": numerator and denominator share the factor " + finish_factor_text(shared) +
                              " (pole-zero cancellation)";
        if (!options.cancel)
            message += "; cancel removes it";
        else if (out.symbolic)
            message += "; cancelled in the numbers, kept in the symbolic form";
        else
            message += "; cancelled";
        out.notes.push_back({SEVERITY_NOTE, message});
    } else if (!out.missing.empty() && !num.empty() && !den.empty()) {
        const int degree = symbolic_common_degree(result, values, out.missing);
        if (degree > 0) {
            std::string message = name + ": numerator and denominator share a factor of degree " +
                                  std::to_string(degree) +
                                  " in s at every trial value of the symbols without a value (pole-zero cancellation); "
                                  "it is not cancelled in the symbolic form";
            if (options.cancel) message += ": give every symbol a value to cancel it numerically";
            out.notes.push_back({SEVERITY_NOTE, message});
        }
    }

    if (options.normalize_dc) {
        if (out.symbolic) {
            std::string list;
            for (const std::string& m : out.missing) list += (list.empty() ? "" : ", ") + m;
            out.notes.push_back({SEVERITY_WARNING, name + ": normalize dc needs numbers; " +
                                                       (options.values ? "no value for " + list
                                                                       : std::string("values are not substituted")) +
                                                       "; shown without it"});
        } else if (!num.empty() && !den.empty()) {
            out.dc_form = true;
            out.gain = static_cast<double>(num.front().coef / den.front().coef);
            out.s_power = num.front().power - den.front().power;
        }
    }
    return out;
}
