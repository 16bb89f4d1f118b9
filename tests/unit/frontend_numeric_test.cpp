// Poles, zeros and responses: fifth-order LC ladders designed from the
// Butterworth and Chebyshev element tables, analysed by the engine with
// their values substituted, must have the closed-form poles of their
// families; a Sallen-Key section its designed Q and natural frequency; and
// the root finder must hold its accuracy on widely spread roots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <deque>
#include <numbers>
#include <string>
#include <vector>

#include "report/finish.h"
#include "report/numeric.h"
#include "report_from_output.h"
#include "test_io.h"

namespace {

constexpr double PI = std::numbers::pi;

// A doubly terminated ladder: rs, then shunt c1, series l2, shunt c3, series
// l4, shunt c5, and the load rl; g21 is v(out)/v(in).
const char* const LADDER = "rs 1 2\nc1 2 0\nl2 2 3\nc3 3 0\nl4 3 4\nc5 4 0\nrl 4 0\nf 1 0 4 0\np g21\nend\n";

// The finished g21 of the ladder whose normalized elements are g[0..4], at
// impedance level r and cut-off wc (rad/s).
FinishedResult ladder(const std::vector<double>& g, double r, double wc) {
    const int ports[4] = {1, 0, 4, 0};
    NetlistReport report = report_from_output(run_program(LADDER), "ladder.in", ports);
    EXPECT_EQ(report.results.size(), 1u);
    const ValueMap values = {{"rs", r},           {"rl", r},           {"c1", g[0] / (r * wc)}, {"l2", g[1] * r / wc},
                             {"c3", g[2] / (r * wc)}, {"l4", g[3] * r / wc}, {"c5", g[4] / (r * wc)}};
    static std::deque<Result> keep;  // the finished result points at its source; a deque keeps it in place
    keep.push_back(report.results.at(0));
    return finish_result(keep.back(), values, {true, false, false});
}

// Each expected root found among the computed ones, within rel of its magnitude.
void expect_roots(const std::vector<std::complex<double>>& got, std::vector<std::complex<double>> want, double rel) {
    ASSERT_EQ(got.size(), want.size());
    for (const std::complex<double>& w : want) {
        double best = HUGE_VAL;
        for (const std::complex<double>& r : got) best = std::min(best, std::abs(r - w));
        EXPECT_LE(best, rel * std::abs(w)) << "expected root " << w;
    }
}

TEST(PolesZeros, ButterworthLadderHasPolesOnTheCircle) {
    const int n = 5;
    const double r = 50.0, wc = 2.0 * PI * 1e3;
    std::vector<double> g;
    for (int k = 1; k <= n; ++k) g.push_back(2.0 * std::sin((2 * k - 1) * PI / (2 * n)));
    const FinishedResult f = ladder(g, r, wc);
    ASSERT_TRUE(f.has_numbers);
    std::vector<std::complex<double>> want;
    for (int k = 1; k <= n; ++k) want.push_back(wc * std::polar(1.0, PI * (2 * k + n - 1) / (2 * n)));
    expect_roots(numeric_roots(f.numbers.den), want, 1e-9);
    EXPECT_TRUE(numeric_roots(f.numbers.num).empty());
    // dc gain 1/2 (equal terminations), -3 dB (relative to it) at the cut-off.
    EXPECT_NEAR(std::abs(numeric_response(f.numbers, 0.0).value), 0.5, 1e-12);
    EXPECT_NEAR(numeric_response(f.numbers, 1e3).db, 20.0 * std::log10(0.5) - 10.0 * std::log10(2.0), 1e-9);
}

TEST(PolesZeros, ChebyshevLadderHasPolesOnTheEllipse) {
    const int n = 5;
    const double ripple_db = 0.5, r = 75.0, wc = 2.0 * PI * 20e3;
    const double beta = std::log(1.0 / std::tanh(ripple_db * std::log(10.0) / 40.0));
    const double gamma = std::sinh(beta / (2 * n));
    auto a = [&](int k) { return std::sin((2 * k - 1) * PI / (2 * n)); };
    auto b = [&](int k) { return gamma * gamma + std::pow(std::sin(k * PI / n), 2); };
    std::vector<double> g{2.0 * a(1) / gamma};
    for (int k = 2; k <= n; ++k) g.push_back(4.0 * a(k - 1) * a(k) / (b(k - 1) * g.back()));
    const FinishedResult f = ladder(g, r, wc);
    ASSERT_TRUE(f.has_numbers);
    const double epsilon = std::sqrt(std::pow(10.0, ripple_db / 10.0) - 1.0);
    const double alpha = std::asinh(1.0 / epsilon) / n;
    std::vector<std::complex<double>> want;
    for (int k = 1; k <= n; ++k) {
        const double theta = (2 * k - 1) * PI / (2 * n);
        want.push_back(wc * std::complex<double>(-std::sinh(alpha) * std::sin(theta), std::cosh(alpha) * std::cos(theta)));
    }
    const std::vector<std::complex<double>> poles = numeric_roots(f.numbers.den);
    expect_roots(poles, want, 1e-9);
    // Q and natural frequency of each pair as described.
    for (const RootInfo& info : numeric_describe_roots(poles)) {
        if (!info.pair) continue;
        EXPECT_NEAR(info.wn, std::abs(info.value), 1e-9 * info.wn);
        EXPECT_NEAR(info.q, info.wn / (-2.0 * info.value.real()), 1e-9 * info.q);
    }
    // Odd order: the passband ripple peaks at dc, at the ripple below the peak at the cut-off.
    EXPECT_NEAR(numeric_response(f.numbers, 20e3).db - numeric_response(f.numbers, 0.0).db, -ripple_db, 1e-9);
}

TEST(PolesZeros, SallenKeyButterworthSectionHasItsQ) {
    const int ports[4] = {1, 3, 2, 3};
    static NetlistReport report =
        report_from_output(run_program("r1 1 4\nr2 4 5\nc1 2 4\nc2 5 3\nU 2 3 5 3\nf 1 3 2 3\np g21\nend\n"), "sk.in", ports);
    const double r = 10e3, c = 10e-9;
    const FinishedResult f =
        finish_result(report.results.at(0), {{"r1", r}, {"r2", r}, {"c1", 2 * c}, {"c2", c}, {"U", 1}}, {true, false, false});
    const std::vector<RootInfo> poles = numeric_describe_roots(numeric_roots(f.numbers.den));
    ASSERT_EQ(poles.size(), 1u);
    EXPECT_TRUE(poles[0].pair);
    EXPECT_NEAR(poles[0].q, 1.0 / std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(poles[0].wn, 1.0 / (std::sqrt(2.0) * r * c), 1e-9);
}

TEST(PolesZeros, RootFinderOnSpreadAndSpecialRoots) {
    struct Case {
        const char* label;
        std::vector<std::complex<double>> roots;  // complex ones with their conjugates
    };
    const Case cases[] = {
        {"real roots twelve decades apart", {-1e-3, -1.0, -1e3, -1e9}},
        {"roots at the origin are exact", {0.0, 0.0, -2.0, {-1.0, 3.0}, {-1.0, -3.0}}},
        {"right half plane and a high-Q pair", {5.0, {-1e-4, 1e4}, {-1e-4, -1e4}}},
        {"double root", {-7.0, -7.0, -1.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::complex<long double>> poly{1.0L};
        for (const std::complex<double>& r : c.roots) {
            std::vector<std::complex<long double>> next(poly.size() + 1, 0.0L);
            for (size_t k = 0; k < poly.size(); ++k) {
                next[k + 1] += poly[k];
                next[k] -= poly[k] * std::complex<long double>(r.real(), r.imag());
            }
            poly = next;
        }
        std::vector<double> coefs;
        for (const auto& p : poly) coefs.push_back(static_cast<double>(3.0L * p.real()));
        coefs.push_back(0.0);  // a zero top coefficient is ignored
        const bool repeated = std::string(c.label) == "double root";
        const std::vector<std::complex<double>> got = numeric_roots(coefs);
        expect_roots(got, c.roots, repeated ? 1e-7 : 1e-12);
        for (const std::complex<double>& r : got)  // conjugate pairs exactly
            if (r.imag() != 0.0) {
                EXPECT_NE(std::find(got.begin(), got.end(), std::conj(r)), got.end());
            }
        if (c.roots[0] == 0.0) {
            EXPECT_EQ(std::count(got.begin(), got.end(), std::complex<double>(0.0)), 2);
        }
    }
}

TEST(Response, AxisValuesGridAndUnwrap) {
    // 1 / (1 + s tau): the value and the phase at the corner and a decade above.
    const double tau = 1e-3;
    const NumericRatio rc{{1.0}, {1.0, tau}};
    const double corner = 1.0 / (2.0 * PI * tau);
    const FrequencyPoint at = numeric_response(rc, corner);
    EXPECT_NEAR(at.value.real(), 0.5, 1e-15);
    EXPECT_NEAR(at.value.imag(), -0.5, 1e-15);
    EXPECT_NEAR(at.deg, -45.0, 1e-12);
    EXPECT_NEAR(numeric_response(rc, 10 * corner).db, -10.0 * std::log10(101.0), 1e-12);
    // s^2 / (s^2 + 1e6): a double zero at dc.
    EXPECT_EQ(numeric_response({{0, 0, 1}, {1e6, 0, 1}}, 0.0).db, -HUGE_VAL);

    const std::vector<double> grid = numeric_log_grid(10.0, 1e5, 0);
    ASSERT_EQ(grid.size(), 41u);  // 10 a decade
    EXPECT_EQ(grid.front(), 10.0);
    EXPECT_EQ(grid.back(), 1e5);
    EXPECT_NEAR(grid[10], 100.0, 1e-9);

    EXPECT_EQ(numeric_unwrap_degrees({170.0, -170.0, -10.0, 160.0}), (std::vector<double>{170.0, 190.0, 350.0, 520.0}));
}

}  // namespace
