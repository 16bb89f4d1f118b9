// Numbers of a numeric ratio: frequency response, log grids, poles and zeros.
#include "report/numeric.h"

#include <Eigen/Core>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <unsupported/Eigen/Polynomials>

namespace {

constexpr long double TWO_PI = 2.0L * std::numbers::pi_v<long double>;

// p(j w) with the powers w^k formed once and j^k cycling through 1, j, -1, -j.
std::complex<long double> value_on_axis(const std::vector<double>& c, long double w) {
    // For c = {1, 2, 3} and w = 2 the terms are 1, 4 and 12: re = 1 - 12 = -11 and im = 4. An
    // empty array leaves both sums at zero, the zero polynomial.
    long double re = 0.0L, im = 0.0L, wk = 1.0L;
    for (size_t k = 0; k < c.size(); ++k) {
        const long double term = static_cast<long double>(c[k]) * wk;
        switch (k % 4) {
        case 0: re += term; break;
        case 1: im += term; break;
        case 2: re -= term; break;
        default: im -= term; break;
        }
        wk *= w;
    }
    return {re, im};
}

// The coefficients without their zero entries at the top.
std::vector<double> trimmed(const std::vector<double>& c) {
    // Only the high end is cut, so index k still means s^k: {0, 3, 0} becomes {0, 3}. An all-zero
    // array comes back empty.
    std::vector<double> t = c;
    while (!t.empty() && t.back() == 0.0) t.pop_back();
    return t;
}

// Newton steps on p from r, each kept only while it lowers |p|.
std::complex<double> polish(const std::vector<double>& p, std::complex<double> r0) {
    std::complex<long double> r(r0.real(), r0.imag());
    std::complex<long double> f = numeric_polyval(p, r);
    for (int step = 0; step < 8 && std::abs(f) > 0.0L; ++step) {
        std::complex<long double> v = 0.0L, d = 0.0L;
        for (size_t k = p.size(); k-- > 0;) {
            // One Horner pass gives the value v and the derivative d together. d must be updated
            // first, since it needs v from before this coefficient was added.
            d = d * r + v;
            v = v * r + static_cast<long double>(p[k]);
        }
        // A flat spot has no Newton step; the best r so far is returned.
        if (std::abs(d) == 0.0L) break;
        const std::complex<long double> next = r - v / d;
        const std::complex<long double> fn = numeric_polyval(p, next);
        // Written as a negated less-than so that a NaN from an overflowing step also ends the
        // loop, leaving r at the last point that improved.
        if (!(std::abs(fn) < std::abs(f))) break;
        r = next;
        f = fn;
    }
    return {static_cast<double>(r.real()), static_cast<double>(r.imag())};
}

bool root_order(const std::complex<double>& a, const std::complex<double>& b) {
    const double ma = std::abs(a), mb = std::abs(b);
    // Conjugates made exact by pair_conjugates have equal magnitudes, so the imaginary part
    // decides: -1-2j comes before -1+2j.
    if (ma != mb) return ma < mb;
    if (a.imag() != b.imag()) return a.imag() < b.imag();
    return a.real() < b.real();
}

// Makes the complex roots exact conjugate pairs: a root whose imaginary part
// is lost in the rounding of a (nearly) double real root becomes real, and
// each root of positive imaginary part is averaged with its nearest partner.
void pair_conjugates(std::vector<std::complex<double>>& roots) {
    for (std::complex<double>& r : roots)
        if (std::abs(r.imag()) <= 1e-7 * std::abs(r)) r.imag(0.0);
    std::vector<bool> used(roots.size(), false);
    for (size_t i = 0; i < roots.size(); ++i) {
        if (used[i] || roots[i].imag() <= 0.0) continue;
        // roots.size() stands for no partner found yet; if it is still there after the search, the
        // root is left as it is.
        size_t best = roots.size();
        double best_distance = 0.0;
        for (size_t j = 0; j < roots.size(); ++j) {
            if (used[j] || j == i || roots[j].imag() >= 0.0) continue;
            const double distance = std::abs(roots[j] - std::conj(roots[i]));
            if (best == roots.size() || distance < best_distance) {
                best = j;
                best_distance = distance;
            }
        }
        if (best == roots.size()) continue;
        // Both members are rebuilt from one mean, so they match bit for bit: 1+2j with 1.2-2.2j
        // gives 1.1+2.1j and its conjugate. Marking both used keeps a partner from serving two
        // roots.
        const std::complex<double> mean = 0.5 * (roots[i] + std::conj(roots[best]));
        roots[i] = mean;
        roots[best] = std::conj(mean);
        used[i] = used[best] = true;
    }
}

}  // namespace

std::complex<long double> numeric_polyval(const std::vector<double>& c, std::complex<long double> s) {
    std::complex<long double> v = 0.0L;
    // Horner from the highest power down; an empty array gives 0.
    for (size_t k = c.size(); k-- > 0;) v = v * s + static_cast<long double>(c[k]);
    return v;
}

FrequencyPoint numeric_response(const NumericRatio& ratio, double freq_hz) {
    const long double w = TWO_PI * static_cast<long double>(freq_hz);
    const std::complex<long double> n = value_on_axis(ratio.num, w);
    const std::complex<long double> d = value_on_axis(ratio.den, w);
    FrequencyPoint point{freq_hz, {}, 0.0, 0.0};
    if (std::abs(d) == 0.0L) {
        // A zero denominator gives an infinite value, or NaN when the numerator vanishes too
        // (0/0). An empty den sums to zero and ends up here as well.
        point.value = {std::abs(n) == 0.0L ? NAN : HUGE_VAL, 0.0};
    } else {
        const std::complex<long double> h = n / d;
        point.value = {static_cast<double>(h.real()), static_cast<double>(h.imag())};
    }
    const double magnitude = std::abs(point.value);
    point.db = 20.0 * std::log10(magnitude);
    point.deg = std::atan2(point.value.imag(), point.value.real()) * 180.0 / std::numbers::pi;
    // atan2 gives -180 for a negative real value whose imaginary part is -0.0; moving it to +180
    // keeps the range (-180, 180].
    if (point.deg <= -180.0) point.deg += 360.0;
    return point;
}

std::vector<double> numeric_log_grid(double start_hz, double stop_hz, int points) {
    // The absolute value lets the grid run downwards when stop lies below start. From 10 Hz to 1
    // kHz is 2 decades, so the default is 10 * 2 + 1 = 21 points.
    const double decades = std::abs(std::log10(stop_hz / start_hz));
    size_t n = points > 0 ? static_cast<size_t>(points) : static_cast<size_t>(std::ceil(10.0 * decades)) + 1;
    // Two points at least, because the spacing below divides by n - 1.
    n = std::max<size_t>(n, 2);
    std::vector<double> grid(n);
    const double ratio = std::log(stop_hz / start_hz);
    for (size_t i = 0; i < n; ++i)
        grid[i] = start_hz * std::exp(ratio * static_cast<double>(i) / static_cast<double>(n - 1));
    // exp and log round, so the end points are set to the exact frequencies asked for.
    grid.front() = start_hz;
    grid.back() = stop_hz;
    return grid;
}

std::vector<double> numeric_unwrap_degrees(const std::vector<double>& deg) {
    std::vector<double> out = deg;
    for (size_t i = 1; i < out.size(); ++i) {
        // A non-finite phase can't serve as a reference, so unwrapping starts afresh at the point
        // after it.
        if (!std::isfinite(out[i]) || !std::isfinite(out[i - 1])) continue;
        // out[i - 1] is already unwrapped, so turns add up along the curve. For 170 then -170 the
        // step is -340, which rounds to -1 turn, and -170 becomes 190.
        out[i] -= 360.0 * std::round((out[i] - out[i - 1]) / 360.0);
    }
    return out;
}

std::vector<std::complex<double>> numeric_roots(const std::vector<double>& c) {
    const std::vector<double> t = trimmed(c);
    std::vector<std::complex<double>> roots;
    // A constant or zero polynomial has no roots to list.
    if (t.size() <= 1) return roots;
    // The scan for roots at the origin stops at the latest on the top coefficient, which trimming
    // left nonzero. What remains after them has degree n and a nonzero constant term, which sigma
    // and the scaling rely on.
    size_t low = 0;
    while (t[low] == 0.0) ++low;
    roots.assign(low, {0.0, 0.0});
    const size_t n = t.size() - 1 - low;
    if (n == 0) return roots;
    const std::vector<double> p(t.begin() + static_cast<std::ptrdiff_t>(low), t.end());
    // s = sigma x puts the roots of the monic polynomial in x around the unit circle.
    const long double sigma =
        std::pow(std::abs(static_cast<long double>(t[low]) / static_cast<long double>(t[t.size() - 1])),
                 1.0L / static_cast<long double>(n));
    std::vector<std::complex<double>> found;
    if (n == 1) {
        found.push_back({-p[0] / p[1], 0.0});
    } else {
        // Dividing by p[n] and scaling by sigma^(k-n) makes the top coefficient 1 and the constant
        // one of magnitude 1. For 10000 + 1010 s + s^2, sigma is 100 and q is {1, 10.1, 1}: its
        // roots -0.1 and -10 stand for -10 and -1000.
        Eigen::VectorXd q(static_cast<Eigen::Index>(n + 1));
        for (size_t k = 0; k <= n; ++k)
            q[static_cast<Eigen::Index>(k)] =
                static_cast<double>(static_cast<long double>(p[k]) / static_cast<long double>(p[n]) *
                                    std::pow(sigma, static_cast<long double>(k) - static_cast<long double>(n)));
        Eigen::PolynomialSolver<double, Eigen::Dynamic> solver;
        solver.compute(q);
        for (Eigen::Index i = 0; i < solver.roots().size(); ++i) {
            const std::complex<double> x = solver.roots()[i];
            // Scaled back to s before polishing, as polish works on the unscaled coefficients in
            // p.
            found.push_back(polish(p, x * static_cast<double>(sigma)));
        }
    }
    // Pairing follows polishing, which treats each root alone and may leave conjugates slightly
    // unequal.
    pair_conjugates(found);
    roots.insert(roots.end(), found.begin(), found.end());
    std::sort(roots.begin(), roots.end(), root_order);
    return roots;
}

std::vector<RootInfo> numeric_describe_roots(const std::vector<std::complex<double>>& roots) {
    std::vector<RootInfo> out;
    for (const std::complex<double>& r : roots) {
        if (r.imag() < 0.0) continue;
        RootInfo info{r, r.imag() > 0.0, std::abs(r), 0.0};
        // For -1+2j, wn is 2.236 and q is 2.236 / 2 = 1.118. A pair in the right half plane gets a
        // negative q.
        if (info.pair) info.q = r.real() == 0.0 ? HUGE_VAL : info.wn / (-2.0 * r.real());
        out.push_back(info);
    }
    return out;
}
