// Values substituted into term lists: double-double sums with an error bound
// and exact decimal where the bound leaves the rounding open.
#include "report/substitute.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include "report/decimal.h"

namespace {

// ---------------------------------------------------------------------------
// Double-double numbers: hi + lo with |lo| <= ulp(hi) / 2. Each operation
// below has a relative error under 2^-102 (2^-106 for the exact steps).

struct Dd {
    double hi, lo;
};

Dd two_sum(double a, double b) {
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

Dd quick_two_sum(double a, double b) {
    const double s = a + b;
    return {s, b - (s - a)};
}

// Dekker's exact product (the build keeps a * b + c as two roundings).
Dd two_prod(double a, double b) {
    constexpr double SPLIT = 134217729.0;  // 2^27 + 1
    const double p = a * b;
    const double ta = SPLIT * a, tb = SPLIT * b;
    const double ah = ta - (ta - a), al = a - ah;
    const double bh = tb - (tb - b), bl = b - bh;
    return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

Dd dd_mul(Dd a, Dd b) {
    Dd p = two_prod(a.hi, b.hi);
    p.lo += a.hi * b.lo + a.lo * b.hi;
    return quick_two_sum(p.hi, p.lo);
}

Dd dd_add(Dd a, Dd b) {
    Dd s = two_sum(a.hi, b.hi);
    const Dd t = two_sum(a.lo, b.lo);
    s.lo += t.hi;
    s = quick_two_sum(s.hi, s.lo);
    s.lo += t.lo;
    return quick_two_sum(s.hi, s.lo);
}

// A number as a double-double mantissa in [0.5, 1) (or 0) and a power of 2,
// so that long products neither overflow nor underflow.
struct Scaled {
    Dd m;
    int e;
};

// The shortest decimal of v, as a scaled double-double: v plus the exact
// difference between that decimal and v. False when v is too large or too
// small for the difference to be held.
bool scaled_of(double v, Scaled* out) {
    if (v == 0.0) {
        *out = {{0.0, 0.0}, 0};
        return true;
    }
    const double magnitude = std::abs(v);
    if (!(magnitude > 0x1p-900 && magnitude < 0x1p900)) return false;
    double lo = 0.0;
    if (!(v == std::trunc(v) && magnitude < 0x1p53))
        lo = decimal_to_double(decimal_add(decimal_of(v), decimal_negated(decimal_exact(v))));
    int e = 0;
    const double m = std::frexp(v, &e);
    *out = {{m, std::ldexp(lo, -e)}, e};
    return true;
}

Scaled scaled_mul(const Scaled& a, const Scaled& b) {
    Dd m = dd_mul(a.m, b.m);
    int e = 0;
    const double hi = std::frexp(m.hi, &e);
    if (hi == 0.0) return {{0.0, 0.0}, 0};
    return {{hi, std::ldexp(m.lo, -e)}, a.e + b.e + e};
}

// Exact decimal products and sums of the same terms.
struct ExactTerms {
    const ResultTerms& terms;
    const SymbolValues& values;
    std::vector<Decimal> decimal;  // by symbol index, for the valued ones
    std::vector<char> ready;

    Decimal of_symbol(int s) {
        const size_t k = static_cast<size_t>(s);
        if (!ready[k]) {
            decimal[k] = decimal_of(values.value[k]);
            ready[k] = 1;
        }
        return decimal[k];
    }

    // The term's value with every valued symbol multiplied in.
    Decimal value(const ResultTerm& t) {
        Decimal coef = decimal_of(t.coef);
        for (size_t f = 0; f < t.factors.size(); ++f) {
            const int s = t.factors.index(f);
            if (!values.has[static_cast<size_t>(s)]) continue;
            const Decimal v = of_symbol(s);
            for (int e = 0; e < t.factors.exponent(f); ++e) coef = decimal_mul(coef, v);
        }
        return coef;
    }

    ExactTerms(const ResultTerms& t, const SymbolValues& v)
        : terms(t), values(v), decimal(t.symbols().size()), ready(t.symbols().size(), 0) {}
};

// One power's sum while the terms are read.
struct PowerSum {
    Dd sum{0.0, 0.0};
    double magnitude = 0.0;  // sum of the terms' magnitudes
    int e0 = 0;              // the scale of the sum, the first term's
    int products = 0;        // most multiplications in one term
    size_t count = 0;
    bool exact = false;  // form it in decimal
};

// The double the sum rounds to, when its bound leaves no doubt.
bool rounded(const PowerSum& p, double* out) {
    if (p.exact || p.count == 0) return false;
    const double bound = 2.0 * p.magnitude * (2.0 * p.products + 8.0 + static_cast<double>(p.count)) * 0x1p-100;
    const double hi = p.sum.hi, lo = p.sum.lo;
    if (!std::isfinite(bound) || !(std::abs(hi) > 4.0 * bound)) return false;
    // The exact sum lies within lo +- bound of hi: it rounds to hi when that
    // stays short of the midpoints to hi's neighbours.
    const double up = (std::nextafter(hi, HUGE_VAL) - hi) * 0.5;
    const double down = (hi - std::nextafter(hi, -HUGE_VAL)) * 0.5;
    constexpr double MARGIN = 1.0 - 0x1p-30;
    if (!(lo + bound < up * MARGIN && lo - bound > -down * MARGIN)) return false;
    const double value = std::ldexp(hi, p.e0);
    if (!std::isnormal(value)) return false;
    *out = value;
    return true;
}

}  // namespace

SymbolValues symbol_values(const ResultTerms& terms, const std::map<std::string, double>& values) {
    SymbolValues v;
    const std::vector<std::string>& names = terms.symbols();
    v.has.assign(names.size(), 0);
    v.value.assign(names.size(), 0.0);
    for (size_t k = 0; k < names.size(); ++k) {
        const auto it = values.find(names[k]);
        if (it == values.end()) continue;
        v.has[k] = 1;
        v.value[k] = it->second;
        v.any = true;
    }
    return v;
}

PowerSums substitute_all(const ResultTerms& terms, const SymbolValues& values) {
    PowerSums out;
    int top = -1;
    for (size_t g = 0; g < terms.group_count(); ++g) top = std::max(top, terms.group_power(g));
    std::vector<PowerSum> sums(static_cast<size_t>(top + 1));

    // Values and coefficients as scaled double-doubles.
    const size_t symbols = terms.symbols().size();
    std::vector<Scaled> value(symbols);
    bool all_held = true;
    for (size_t k = 0; k < symbols; ++k) all_held = scaled_of(values.value[k], &value[k]) && all_held;
    if (!all_held)
        for (PowerSum& p : sums) p.exact = true;

    // Products of the leading factors, kept while the next term shares them.
    Scaled prefix[ResultFactors::CAPACITY + 1];
    int products[ResultFactors::CAPACITY + 1];
    prefix[0] = {{0.5, 0.0}, 1};
    products[0] = 0;
    double last_coef = 0.0;
    Scaled coef{{0.0, 0.0}, 0};
    bool coef_held = false;
    for (auto it = terms.begin(), end = terms.end(); all_held && it != end; ++it) {
        const ResultTerm& t = *it;
        PowerSum& p = sums[static_cast<size_t>(t.power)];
        // The leading products follow every term, those of a power left to
        // the decimal sum too: the next term may share them.
        for (size_t f = static_cast<size_t>(it.shared()); f < t.factors.size(); ++f) {
            Scaled v = prefix[f];
            int n = products[f];
            for (int e = 0; e < t.factors.exponent(f); ++e, ++n)
                v = scaled_mul(v, value[static_cast<size_t>(t.factors.index(f))]);
            prefix[f + 1] = v;
            products[f + 1] = n;
        }
        if (p.exact) continue;
        if (t.coef != last_coef || it.index() == 0) {
            last_coef = t.coef;
            coef_held = scaled_of(t.coef, &coef);
        }
        if (!coef_held) {
            p.exact = true;
            continue;
        }
        const Scaled term = scaled_mul(prefix[t.factors.size()], coef);
        if (term.m.hi == 0.0) {
            // An exact zero (a value of 0) adds nothing; a product that
            // vanished by underflow cannot happen with scaled numbers.
            p.count += 1;
            continue;
        }
        if (p.magnitude == 0.0) p.e0 = term.e;
        const int shift = term.e - p.e0;
        if (shift < -600 || shift > 600) {
            p.exact = true;
            continue;
        }
        const Dd m{std::ldexp(term.m.hi, shift), std::ldexp(term.m.lo, shift)};
        p.sum = dd_add(p.sum, m);
        p.magnitude += std::abs(m.hi);
        p.products = std::max(p.products, products[t.factors.size()] + 1);
        p.count += 1;
    }

    out.coef.assign(sums.size(), 0.0);
    out.present.assign(sums.size(), 0);
    ExactTerms exact(terms, values);
    for (size_t k = 0; k < sums.size(); ++k) {
        if (rounded(sums[k], &out.coef[k])) {
            out.present[k] = 1;
            continue;
        }
        if (!sums[k].exact && sums[k].count == 0) continue;
        Decimal sum;
        for (size_t g = 0; g < terms.group_count(); ++g) {
            if (static_cast<size_t>(terms.group_power(g)) != k) continue;
            auto it = terms.at(terms.group_begin(g));
            for (size_t i = terms.group_begin(g); i < terms.group_end(g); ++i, ++it)
                sum = decimal_add(sum, exact.value(*it));
        }
        if (decimal_is_zero(sum)) continue;
        out.coef[k] = decimal_to_double(sum);
        out.present[k] = 1;
    }
    return out;
}

ResultTerms substitute_some(const ResultTerms& terms, const SymbolValues& values) {
    struct Sum {
        int power;
        Decimal coef;
        size_t first;  // the term whose factors it keeps
    };
    std::vector<Sum> sums;
    std::unordered_map<std::string, size_t> index;
    ExactTerms exact(terms, values);
    std::string key;
    std::vector<std::pair<uint8_t, uint8_t>> kept;
    for (auto it = terms.begin(), end = terms.end(); it != end; ++it) {
        const ResultTerm& t = *it;
        kept.clear();
        for (size_t f = 0; f < t.factors.size(); ++f)
            if (!values.has[static_cast<size_t>(t.factors.index(f))])
                kept.push_back({static_cast<uint8_t>(t.factors.index(f)), static_cast<uint8_t>(t.factors.exponent(f))});
        std::sort(kept.begin(), kept.end());
        key.assign(reinterpret_cast<const char*>(&t.power), sizeof t.power);
        for (const auto& [s, e] : kept) {
            key += static_cast<char>(s);
            key += static_cast<char>(e);
        }
        const Decimal value = exact.value(t);
        auto [at, fresh] = index.emplace(key, sums.size());
        if (fresh)
            sums.push_back({t.power, value, it.index()});
        else
            sums[at->second].coef = decimal_add(sums[at->second].coef, value);
    }

    ResultTerms out;
    std::vector<int> remap(terms.symbols().size(), -1);
    bool distinct = true;
    uint8_t symbols[ResultFactors::CAPACITY];
    uint8_t exponents[ResultFactors::CAPACITY];
    for (const Sum& s : sums) {
        if (decimal_is_zero(s.coef)) continue;
        const ResultTerm t = terms[s.first];
        int n = 0;
        for (size_t f = 0; f < t.factors.size(); ++f) {
            const size_t k = static_cast<size_t>(t.factors.index(f));
            if (values.has[k]) continue;
            if (remap[k] < 0) remap[k] = out.symbol(terms.symbols()[k]);
            for (int j = 0; j < n; ++j) distinct = distinct && symbols[j] != remap[k];
            symbols[n] = static_cast<uint8_t>(remap[k]);
            exponents[n] = static_cast<uint8_t>(t.factors.exponent(f));
            ++n;
        }
        out.add(s.power, decimal_to_double(s.coef), symbols, exponents, n);
    }
    out.set_distinct(distinct);
    return out;
}
