// Numbers of a numeric ratio: its value at s = j 2 pi f, log frequency grids,
// and the roots of its numerator and denominator (zeros and poles).
//
// A NumericRatio is the ratio num(s)/den(s) with plain coefficient arrays,
// index k the coefficient of s^k. Every routine here works on these arrays,
// never on printed text.
#pragma once
#include <complex>
#include <vector>

struct NumericRatio {
    std::vector<double> num;  // num[k]: coefficient of s^k; empty: zero polynomial
    std::vector<double> den;
};

// The ratio's value at one frequency.
struct FrequencyPoint {
    double freq_hz;
    std::complex<double> value;  // H(j 2 pi f)
    double db;                   // 20 log10 |H|; -inf where H = 0
    double deg;                  // arg H in degrees, (-180, 180]
};

// H(j 2 pi f): both polynomials summed in long double on the coefficients
// scaled by w^k (w = 2 pi f), so that every power is formed once and the
// sum runs over unit-magnitude powers of j.
FrequencyPoint numeric_response(const NumericRatio& ratio, double freq_hz);

// points frequencies from start to stop (both > 0), equally spaced in log f;
// points <= 0 chooses 10 a decade (at least 2 in all).
std::vector<double> numeric_log_grid(double start_hz, double stop_hz, int points);

// Phase in degrees of successive points made continuous: each value moved by
// whole turns to lie within 180 degrees of the one before.
std::vector<double> numeric_unwrap_degrees(const std::vector<double>& deg);

// Roots of sum c[k] s^k. Trailing zero coefficients are ignored; zero
// leading coefficients (c[0], c[1], ...) give exact roots at the origin.
// The rest come from the eigenvalues of the balanced companion matrix of the
// polynomial in s/sigma (sigma the geometric mean of the root magnitudes),
// each then refined by Newton steps in long double on the original
// coefficients. Complex roots come in exact conjugate pairs; the order is
// by magnitude, then by imaginary part.
std::vector<std::complex<double>> numeric_roots(const std::vector<double>& c);

// One root as a designer reads it. For a complex pair only the member with
// positive imaginary part is listed, standing for both.
struct RootInfo {
    std::complex<double> value;  // rad/s
    bool pair;                   // stands for value and its conjugate
    double wn;                   // natural frequency |value|, rad/s
    double q;                    // wn / (-2 Re value) for a pair (infinite on the axis); 0 otherwise
};

std::vector<RootInfo> numeric_describe_roots(const std::vector<std::complex<double>>& roots);

// Value of sum c[k] s^k at a complex s, long double Horner.
std::complex<long double> numeric_polyval(const std::vector<double>& c, std::complex<long double> s);
