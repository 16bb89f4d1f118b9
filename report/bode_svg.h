// Bode plot as SVG: magnitude in dB and phase in degrees against log
// frequency, one curve per result, with grid, legend, the -3 dB (half power) points and
// the poles and zeros that fall in the frequency range.
#pragma once
#include <complex>
#include <string>
#include <vector>

#include "report/numeric.h"

struct BodeCurve {
    std::string name;                         // legend: "z21: v(2,0)/i(1,0) for i(2,0)=0"
    std::vector<FrequencyPoint> points;       // ascending frequency
    std::vector<std::complex<double>> zeros;  // rad/s; marked at their natural frequency
    std::vector<std::complex<double>> poles;
    NumericRatio ratio;  // when given, -3 dB points are refined on it
};

// Layout of the picture, in user units (pixels at 96 dpi). The magnitude
// panel lies above the phase panel; both share the frequency axis.
struct BodeLayout {
    double width, height;
    double left, right;          // x of the plot area's edges
    double mag_top, mag_bottom;  // y of the magnitude panel's edges
    double phase_top, phase_bottom;
    double f_min, f_max;      // frequency range, Hz
    double db_min, db_max;    // magnitude axis range
    double deg_min, deg_max;  // phase axis range
};

// Picks the axis ranges for the curves; the frequency range is that of the
// points.
BodeLayout bode_layout(const std::vector<BodeCurve>& curves);

// x of a frequency, y of a magnitude or a phase in the layout.
double bode_x(const BodeLayout& l, double f_hz);
double bode_y_db(const BodeLayout& l, double db);
double bode_y_deg(const BodeLayout& l, double deg);

// The whole SVG document.
std::string bode_svg(const std::vector<BodeCurve>& curves);

// Frequencies where the curve crosses half its largest power (10 log10 2,
// "3 dB", below its largest magnitude) in
// the range (at most 8): bisected in log frequency on the curve's ratio when
// it has one, else interpolated between its points.
std::vector<double> bode_minus_3db(const BodeCurve& curve);

// Colour of the k-th curve, "#rrggbb".
const char* bode_colour(size_t k);
