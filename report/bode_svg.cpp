// Bode plot as SVG: two panels (magnitude, phase) over one log frequency axis.
#include "report/bode_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <tuple>
#include <utility>

namespace {

// Turns a set of frequency responses into one SVG string. bode_layout first scans the points to
// settle the picture height and the axis ranges, then bode_svg passes that one layout to the
// drawing helpers, which append their lines to a shared string. The bode_x and bode_y functions
// map values to pixels from the layout alone, so grid, curves and marks line up. The index of a
// curve picks its colour, path ids, mark row and legend row. Elements are appended from back to
// front, because SVG paints in document order.
constexpr double WIDTH = 860.0;
constexpr double LEFT = 80.0;
constexpr double RIGHT = WIDTH - 30.0;
constexpr double MAG_TOP = 50.0;
constexpr double MAG_BOTTOM = 300.0;
constexpr double PHASE_TOP = 340.0;
constexpr double PHASE_BOTTOM = 560.0;
constexpr double LEGEND_TOP = 620.0;
constexpr double LEGEND_ROW = 22.0;
// The "-3 dB" point is the half-power point: 10 log10(2) below the peak.
const double HALF_POWER_DB = 10.0 * std::log10(2.0);

// Fixed notation with two decimals keeps exponents out of the coordinates and places a point to a
// hundredth of a unit; 455 becomes "455.00".
std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

// Works byte by byte, which leaves multi-byte UTF-8 characters whole, since their bytes never
// equal the ASCII characters replaced here.
std::string escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// A frequency with an SI prefix: 1 -> "1", 1500 -> "1.5k", 1e-3 -> "1m";
// separator goes between the number and the prefix ("1.5 k" for a unit after it).
std::string si(double f, int digits = 6, const char* separator = "") {
    static const char* const prefixes[] = {"p", "n", "\xc2\xb5", "m", "", "k", "M", "G", "T"};
    // f must be positive for the logarithm. The small addend keeps exact powers of a thousand in
    // their own group when the logarithm comes out a hair low: 1000 gives group 1 and prints as
    // "1k", not "1000".
    int group = static_cast<int>(std::floor(std::log10(f) / 3.0 + 1e-9));
    // Beyond the table the outermost prefix is kept and the number grows instead, so 1e15 prints
    // as "1000T". The clamp also keeps the index group + 4 within 0 to 8.
    group = std::clamp(group, -4, 4);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*g%s%s", digits, f / std::pow(10.0, 3 * group), separator, prefixes[group + 4]);
    return buf;
}

// Ticks from lo to hi in a step from 1, 2, 5 (times a power of ten), or from
// the multiples of 15, 45, 90 degrees for phase, about `want` of them.
double nice_step(double span, int want, bool degrees) {
    // The step is the first candidate not below span / want, so there are at most about `want`
    // intervals. A span of 40 dB with want 6 gives raw 6.67 and step 10; 200 degrees gives raw
    // 33.3 and step 45.
    const double raw = span / want;
    // A raw step above 360 degrees matches nothing in this list and falls through to the powers of
    // ten below.
    if (degrees) {
        for (double s : {15.0, 30.0, 45.0, 90.0, 180.0, 360.0})
            if (s >= raw) return s;
    }
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * p >= raw) return m * p;
    // Reached only if rounding in log10 or pow leaves 10 * p just under raw.
    return 10.0 * p;
}

void range_of(double lo, double hi, bool degrees, double* a, double* b) {
    // A flat curve has no span to divide, so it is widened on both sides first: a constant -20 dB
    // becomes -30 to -10. Without this the step would be zero and the axis functions would divide
    // by zero.
    if (!(hi > lo)) {
        lo -= degrees ? 45.0 : 10.0;
        hi += degrees ? 45.0 : 10.0;
    }
    // Both ends move outward to whole multiples of the step, so the data stay inside: -37 to 3 has
    // step 10 and becomes -40 to 10.
    const double step = nice_step(hi - lo, 6, degrees);
    *a = std::floor(lo / step) * step;
    *b = std::ceil(hi / step) * step;
}

// The phase of each point, unwrapped so the curve does not jump by 360 degrees.
std::vector<double> unwrapped_degrees(const BodeCurve& c) {
    // bode_layout and curve_paths both take their phases from here, so the phase axis is sized for
    // the same values that are drawn.
    std::vector<double> deg;
    for (const FrequencyPoint& p : c.points) deg.push_back(p.deg);
    return numeric_unwrap_degrees(deg);
}

// The largest finite magnitude of the curve, -HUGE_VAL when there is none.
double peak_db(const BodeCurve& c) {
    // Only the sampled points count here, even when the curve has a ratio. The half-power level of
    // the search and of the rings both derive from this peak.
    double peak = -HUGE_VAL;
    for (const FrequencyPoint& p : c.points)
        if (std::isfinite(p.db)) peak = std::max(peak, p.db);
    return peak;
}

}  // namespace

const char* bode_colour(size_t k) {
    static const char* const palette[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd",
                                          "#ff7f0e", "#8c564b", "#e377c2", "#17becf"};
    // Colours repeat from the ninth curve on: k = 8 gets the colour of k = 0.
    return palette[k % 8];
}

BodeLayout bode_layout(const std::vector<BodeCurve>& curves) {
    // The height leaves one legend row per curve plus one for the explanation of the marks: two
    // curves give 620 + 22 * 3 + 10 = 696. The frequency range starts as 1 to 10 Hz and stays so
    // unless the points span a range.
    BodeLayout l{WIDTH,     LEGEND_TOP + LEGEND_ROW * static_cast<double>(curves.size() + 1) + 10.0,
                 LEFT,      RIGHT,
                 MAG_TOP,   MAG_BOTTOM,
                 PHASE_TOP, PHASE_BOTTOM,
                 1.0,       10.0,
                 0.0,       0.0,
                 0.0,       0.0};
    // The limits start inverted, so the first finite value sets both ends, and a pair still
    // inverted after the loop means that nothing finite was seen.
    double f_lo = HUGE_VAL, f_hi = 0.0, db_lo = HUGE_VAL, db_hi = -HUGE_VAL, deg_lo = HUGE_VAL, deg_hi = -HUGE_VAL;
    for (const BodeCurve& c : curves) {
        const std::vector<double> deg = unwrapped_degrees(c);
        for (size_t i = 0; i < c.points.size(); ++i) {
            f_lo = std::min(f_lo, c.points[i].freq_hz);
            f_hi = std::max(f_hi, c.points[i].freq_hz);
            // Magnitude and phase are tested separately, so a point with an infinite magnitude can
            // still widen the phase axis.
            if (std::isfinite(c.points[i].db)) {
                db_lo = std::min(db_lo, c.points[i].db);
                db_hi = std::max(db_hi, c.points[i].db);
            }
            if (std::isfinite(deg[i])) {
                deg_lo = std::min(deg_lo, deg[i]);
                deg_hi = std::max(deg_hi, deg[i]);
            }
        }
    }
    // With no points or a single frequency the default range is kept, since bode_x divides by the
    // logarithm of f_max / f_min.
    if (f_hi > f_lo) {
        l.f_min = f_lo;
        l.f_max = f_hi;
    }
    // Without finite values both limits become 0, which range_of then widens to -10 to 10 dB, or
    // to -45 to 45 degrees for the phase below.
    if (!(db_hi >= db_lo)) db_lo = db_hi = 0.0;
    if (!(deg_hi >= deg_lo)) deg_lo = deg_hi = 0.0;
    // With a peak at 0 dB and a notch at -350 dB the axis starts at -200; the clip path cuts off
    // the rest of the notch.
    db_lo = std::max(db_lo, db_hi - 200.0);  // deep notches would flatten the rest
    range_of(db_lo, db_hi, false, &l.db_min, &l.db_max);
    range_of(deg_lo, deg_hi, true, &l.deg_min, &l.deg_max);
    return l;
}

double bode_x(const BodeLayout& l, double f) {
    // Needs f > 0 and 0 < f_min < f_max. For 10 to 1000 Hz, 100 Hz lies halfway in the logarithm:
    // 80 + 750 * 0.5 = 455. Frequencies outside the range map outside the panel, as nothing is
    // clamped.
    return l.left + (l.right - l.left) * std::log10(f / l.f_min) / std::log10(l.f_max / l.f_min);
}

double bode_y_db(const BodeLayout& l, double db) {
    // SVG y grows downward, so the offset is subtracted from the bottom edge: on an axis from -40
    // to 10 dB, -40 lands at 300 and 10 at 50.
    return l.mag_bottom - (l.mag_bottom - l.mag_top) * (db - l.db_min) / (l.db_max - l.db_min);
}

double bode_y_deg(const BodeLayout& l, double deg) {
    return l.phase_bottom - (l.phase_bottom - l.phase_top) * (deg - l.deg_min) / (l.deg_max - l.deg_min);
}

std::vector<double> bode_minus_3db(const BodeCurve& c) {
    std::vector<double> out;
    const double peak = peak_db(c);
    // A curve without a finite magnitude has no peak to measure from, so it has no crossings.
    if (!std::isfinite(peak)) return out;
    const double level = peak - HALF_POWER_DB;
    for (size_t i = 1; i < c.points.size() && out.size() < 8; ++i) {
        const FrequencyPoint &a = c.points[i - 1], &b = c.points[i];
        if (!std::isfinite(a.db) || !std::isfinite(b.db)) continue;
        // Skips segments with both ends on the same side of the level and flat ones, whose slope
        // would divide by zero below. A point exactly on the level belongs to the segment that
        // starts there, so it is not reported twice; the last point starts no segment and is
        // accepted as an end.
        if ((a.db - level) * (b.db - level) > 0.0 || a.db == b.db || (b.db == level && i + 1 < c.points.size()))
            continue;
        // An empty denominator means that no ratio was given. The crossing is then placed on a
        // straight line in dB over log frequency: for a level of -3.01, between -2 dB at 1000 Hz
        // and -6 dB at 2000 Hz, t is 0.253 and the result about 1191 Hz.
        if (c.ratio.den.empty()) {
            const double t = (level - a.db) / (b.db - a.db);
            out.push_back(a.freq_hz * std::pow(b.freq_hz / a.freq_hz, t));
            continue;
        }
        double lo = a.freq_hz, hi = b.freq_hz;
        const bool rising = a.db < level;
        // The geometric mean halves the interval in log frequency. A midpoint on the same side of
        // the level as the lower end replaces lo, otherwise hi, so the crossing stays enclosed
        // whether the curve rises or falls. The ratio limit stops near double precision, and the
        // step count bounds the loop if that is not reached.
        for (int step = 0; step < 100 && hi / lo > 1.0 + 1e-15; ++step) {
            const double mid = std::sqrt(lo * hi);
            ((numeric_response(c.ratio, mid).db < level) == rising ? lo : hi) = mid;
        }
        out.push_back(std::sqrt(lo * hi));
    }
    return out;
}

namespace {

// Appends one line of SVG.
void add(std::string& svg, const std::string& line) {
    svg += line;
    svg += '\n';
}

// Appends a text element; `extra` holds further attributes, with a leading space.
void text(std::string& svg, double x, double y, const std::string& t, const char* anchor, const char* extra = "") {
    // The content is escaped here, so callers pass plain text; `anchor` and `extra` go into the
    // tag as they are. y is the baseline, which is why labels beside a line are given 4 units more
    // to look centred on it.
    add(svg, "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\" text-anchor=\"" + anchor + "\"" + extra + ">" +
                 escape(t) + "</text>");
}

// Document head: the svg element, white background, a clip path per panel, the title.
void svg_head(std::string& svg, const BodeLayout& l) {
    add(svg, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    add(svg, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(l.width) + "\" height=\"" + num(l.height) +
                 "\" viewBox=\"0 0 " + num(l.width) + " " + num(l.height) +
                 "\" font-family=\"DejaVu Sans, Arial, Helvetica, sans-serif\" font-size=\"12\">");
    add(svg,
        "<rect x=\"0\" y=\"0\" width=\"" + num(l.width) + "\" height=\"" + num(l.height) + "\" fill=\"#ffffff\"/>");
    add(svg, "<defs>");
    // curve_paths refers to the ids "mag" and "phase", so a change of either must be made in both
    // places.
    add(svg, "<clipPath id=\"mag\"><rect x=\"" + num(l.left) + "\" y=\"" + num(l.mag_top) + "\" width=\"" +
                 num(l.right - l.left) + "\" height=\"" + num(l.mag_bottom - l.mag_top) + "\"/></clipPath>");
    add(svg, "<clipPath id=\"phase\"><rect x=\"" + num(l.left) + "\" y=\"" + num(l.phase_top) + "\" width=\"" +
                 num(l.right - l.left) + "\" height=\"" + num(l.phase_bottom - l.phase_top) + "\"/></clipPath>");
    add(svg, "</defs>");
    text(svg, l.width / 2.0, 28.0, "Bode plot", "middle", " font-size=\"16\" font-weight=\"bold\"");
}

// Frequency grid: decades strong, the 2..9 multiples faint; labels on the
// decades, and on every line when fewer than two decades show.
void frequency_grid(std::string& svg, const BodeLayout& l) {
    // Counted in a pass of its own, because the labels of the first lines already depend on the
    // total. From 200 to 5000 Hz only 1000 is a decade line, so 200, 300 and the other multiples
    // get labels too.
    int decade_lines = 0;
    for (double d = std::floor(std::log10(l.f_min)); d <= std::ceil(std::log10(l.f_max)); d += 1.0) {
        const double f = std::pow(10.0, d);
        // The relative tolerance keeps a line that lies on the edge of the range when pow returns
        // a value slightly outside it; the drawing loop uses the same limits.
        if (f >= l.f_min * (1 - 1e-9) && f <= l.f_max * (1 + 1e-9)) ++decade_lines;
    }
    for (double d = std::floor(std::log10(l.f_min)); d <= std::ceil(std::log10(l.f_max)); d += 1.0) {
        for (int m = 1; m <= 9; ++m) {
            const double f = m * std::pow(10.0, d);
            if (f < l.f_min * (1 - 1e-9) || f > l.f_max * (1 + 1e-9)) continue;
            const double x = bode_x(l, f);
            const char* stroke = m == 1 ? "#b0b0b0" : "#e4e4e4";
            for (const auto& [top, bottom] :
                 {std::pair{l.mag_top, l.mag_bottom}, std::pair{l.phase_top, l.phase_bottom}})
                add(svg, "<line x1=\"" + num(x) + "\" y1=\"" + num(top) + "\" x2=\"" + num(x) + "\" y2=\"" +
                             num(bottom) + "\" stroke=\"" + stroke + "\" stroke-width=\"1\"/>");
            if (m == 1 || decade_lines < 2) text(svg, x, l.phase_bottom + 16.0, si(f), "middle");
        }
    }
}

// Horizontal grid lines of one panel from lo to hi, each labelled with its value.
void level_grid(std::string& svg, const BodeLayout& l, double lo, double hi, bool degrees,
                double (*y_of)(const BodeLayout&, double)) {
    const double step = nice_step(hi - lo, 6, degrees);
    // v gathers rounding error with each addition, so the bound has a small allowance; otherwise
    // the line at hi could be lost.
    for (double v = lo; v <= hi + 1e-9 * step; v += step) {
        const double y = y_of(l, v);
        add(svg, "<line x1=\"" + num(l.left) + "\" y1=\"" + num(y) + "\" x2=\"" + num(l.right) + "\" y2=\"" + num(y) +
                     "\" stroke=\"#d0d0d0\" stroke-width=\"1\"/>");
        char label[32];
        // A sum that should be zero may end as a tiny remainder, which would print as something
        // like 1e-15, so it is shown as 0.
        std::snprintf(label, sizeof label, "%g", std::abs(v) < 1e-9 * step ? 0.0 : v);
        text(svg, l.left - 6.0, y + 4.0, label, "end");
    }
}

// Both grids in one group, drawn without anti-aliasing.
void grid(std::string& svg, const BodeLayout& l) {
    add(svg, "<g id=\"grid\" shape-rendering=\"crispEdges\">");
    frequency_grid(svg, l);
    level_grid(svg, l, l.db_min, l.db_max, false, bode_y_db);
    level_grid(svg, l, l.deg_min, l.deg_max, true, bode_y_deg);
    add(svg, "</g>");
}

// Frames of the two panels and the axis labels.
void frames(std::string& svg, const BodeLayout& l) {
    for (const auto& [top, bottom] : {std::pair{l.mag_top, l.mag_bottom}, std::pair{l.phase_top, l.phase_bottom}})
        add(svg, "<rect x=\"" + num(l.left) + "\" y=\"" + num(top) + "\" width=\"" + num(l.right - l.left) +
                     "\" height=\"" + num(bottom - top) + "\" fill=\"none\" stroke=\"#000000\" stroke-width=\"1\"/>");
    text(svg, l.left + (l.right - l.left) / 2.0, l.phase_bottom + 36.0, "Frequency (Hz)", "middle");
    for (const auto& [top, bottom, label] : {std::tuple{l.mag_top, l.mag_bottom, "Magnitude (dB)"},
                                             std::tuple{l.phase_top, l.phase_bottom, "Phase (degrees)"}}) {
        const double y = (top + bottom) / 2.0;
        // The text turns about its own anchor point, so it stays centred on the middle of its
        // panel at x = 24.
        add(svg, "<text x=\"24\" y=\"" + num(y) + "\" text-anchor=\"middle\" transform=\"rotate(-90 24 " + num(y) +
                     ")\">" + label + "</text>");
    }
}

// The magnitude and phase paths of the k-th curve, broken where a value is not finite.
void curve_paths(std::string& svg, const BodeLayout& l, const BodeCurve& c, size_t k) {
    const std::vector<double> deg = unwrapped_degrees(c);
    std::string mag_path, phase_path;
    bool mag_open = false, phase_open = false;
    for (size_t i = 0; i < c.points.size(); ++i) {
        const double x = bode_x(l, c.points[i].freq_hz);
        // The order of the arguments matters: std::max returns its first argument when the
        // comparison fails, so NaN stays NaN and breaks the path. Minus infinity becomes a finite
        // value 50 dB below the axis, so the line runs steeply out of the panel and back, cut by
        // the clip path.
        const double db = std::max(c.points[i].db, l.db_min - 50.0);  // a zero falls off the panel
        if (std::isfinite(db) || c.points[i].db == -HUGE_VAL) {
            // M starts a new piece after a gap and L continues the open one. Each command begins
            // with a space, and the very first space is dropped by substr(1) when the path is
            // written.
            mag_path += (mag_open ? " L" : " M") + num(x) + " " + num(bode_y_db(l, db));
            mag_open = true;
        } else {
            mag_open = false;
        }
        if (std::isfinite(deg[i])) {
            phase_path += (phase_open ? " L" : " M") + num(x) + " " + num(bode_y_deg(l, deg[i]));
            phase_open = true;
        } else {
            phase_open = false;
        }
    }
    const std::string colour = bode_colour(k);
    const std::string id = "curve" + std::to_string(k + 1);
    if (!mag_path.empty())
        add(svg, "<path id=\"" + id + "-magnitude\" d=\"" + mag_path.substr(1) + "\" fill=\"none\" stroke=\"" + colour +
                     "\" stroke-width=\"2\" clip-path=\"url(#mag)\"/>");
    if (!phase_path.empty())
        add(svg, "<path id=\"" + id + "-phase\" d=\"" + phase_path.substr(1) + "\" fill=\"none\" stroke=\"" + colour +
                     "\" stroke-width=\"2\" clip-path=\"url(#phase)\"/>");
}

// -3 dB points of the k-th curve: a ring on the curve, a dashed drop to the axis.
void half_power_marks(std::string& svg, const BodeLayout& l, const BodeCurve& c, size_t k) {
    const std::string colour = bode_colour(k);
    for (double f : bode_minus_3db(c)) {
        const double x = bode_x(l, f);
        // The height comes from the half-power level itself, not from a sampled point, so the
        // rings of one curve share one y. Without a finite peak bode_minus_3db returns nothing and
        // this is not reached.
        const double y = bode_y_db(l, peak_db(c) - HALF_POWER_DB);
        add(svg, "<line x1=\"" + num(x) + "\" y1=\"" + num(y) + "\" x2=\"" + num(x) + "\" y2=\"" + num(l.mag_bottom) +
                     "\" stroke=\"" + colour + "\" stroke-width=\"1\" stroke-dasharray=\"4 3\"/>");
        // Comes after the dashed line and the curve, so its white fill covers both inside the
        // ring.
        add(svg, "<circle class=\"minus3db\" cx=\"" + num(x) + "\" cy=\"" + num(y) +
                     "\" r=\"4.5\" fill=\"#ffffff\" stroke=\"" + colour + "\" stroke-width=\"2\"/>");
    }
}

// Poles (x) and zeros (o) of the k-th curve at their natural frequency, along
// the magnitude panel's foot; rows stagger by curve so marks do not overlap.
void root_marks(std::string& svg, const BodeLayout& l, const BodeCurve& c, size_t k) {
    const std::string colour = bode_colour(k);
    // Rows lie 12 units apart for marks 10 units high: curves 0, 1 and 2 use y = 290, 278 and 266,
    // and curve 3 is back at 290.
    const double y = l.mag_bottom - 10.0 - 12.0 * static_cast<double>(k % 3);
    for (const auto* roots : {&c.zeros, &c.poles}) {
        const bool pole = roots == &c.poles;
        for (const std::complex<double>& z : *roots) {
            // Both members of a conjugate pair have the same magnitude, hence the same x, so only
            // the one with the positive imaginary part is drawn; real roots pass.
            if (z.imag() < 0.0) continue;
            // Roots are in rad/s and the axis in Hz: a magnitude of 6283 lands at about 1000 Hz.
            const double f = std::abs(z) / (2.0 * std::numbers::pi);
            // Written as a negated range test so that NaN is skipped too. A root at the origin
            // gives 0 Hz, which has no place on a log axis.
            if (!(f >= l.f_min && f <= l.f_max)) continue;
            const double x = bode_x(l, f);
            if (pole)
                add(svg, "<path class=\"pole\" d=\"M" + num(x - 5) + " " + num(y - 5) + " L" + num(x + 5) + " " +
                             num(y + 5) + " M" + num(x - 5) + " " + num(y + 5) + " L" + num(x + 5) + " " + num(y - 5) +
                             "\" stroke=\"" + colour + "\" stroke-width=\"2\" fill=\"none\"/>");
            else
                add(svg, "<circle class=\"zero\" cx=\"" + num(x) + "\" cy=\"" + num(y) +
                             "\" r=\"5\" fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"2\"/>");
        }
    }
}

// Legend: one row per curve with its -3 dB frequencies, then what the marks mean.
void legend(std::string& svg, const BodeLayout& l, const std::vector<BodeCurve>& curves) {
    for (size_t k = 0; k < curves.size(); ++k) {
        // Row positions must agree with the height worked out in bode_layout, which allows for
        // curves.size() + 1 rows.
        const double y = LEGEND_TOP + LEGEND_ROW * static_cast<double>(k);
        add(svg, "<line x1=\"" + num(l.left) + "\" y1=\"" + num(y) + "\" x2=\"" + num(l.left + 30) + "\" y2=\"" +
                     num(y) + "\" stroke=\"" + bode_colour(k) + "\" stroke-width=\"3\"/>");
        std::string label = curves[k].name;
        const std::vector<double> corners = bode_minus_3db(curves[k]);
        // The first frequency brings the introduction and later ones a comma, so a curve without
        // crossings shows just its name. Four digits are kept: 15915.5 gives "15.92 kHz".
        for (size_t i = 0; i < corners.size(); ++i)
            label += (i == 0 ? "; -3 dB at " : ", ") + si(corners[i], 4, " ") + "Hz";
        text(svg, l.left + 38.0, y + 4.0, label, "start");
    }
    const double y = LEGEND_TOP + LEGEND_ROW * static_cast<double>(curves.size());
    // The symbols are UTF-8 bytes in hex escapes. A hex escape takes in every hex digit that
    // follows, so the character after one must not be 0-9 or a-f.
    text(svg, l.left, y + 4.0,
         "\xc3\x97 pole, \xe2\x97\x8b zero, at the natural frequency |p|/2\xcf\x80; ring: half power (-3 dB) below the "
         "peak",
         "start", " fill=\"#404040\" font-size=\"11\"");
}

}  // namespace

std::string bode_svg(const std::vector<BodeCurve>& curves) {
    // Worked out once for the whole set, so the curves share their axes and can be compared.
    const BodeLayout l = bode_layout(curves);
    std::string svg;
    svg_head(svg, l);
    grid(svg, l);
    frames(svg, l);
    // Each curve is finished before the next, so where they cross a later curve lies over an
    // earlier one and its marks.
    for (size_t k = 0; k < curves.size(); ++k) {
        curve_paths(svg, l, curves[k], k);
        half_power_marks(svg, l, curves[k], k);
        root_marks(svg, l, curves[k], k);
    }
    legend(svg, l, curves);
    add(svg, "</svg>");
    return svg;
}
