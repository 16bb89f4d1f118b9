// Bode plot as SVG: two panels (magnitude, phase) over one log frequency axis.
#include "report/bode_svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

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

std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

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
    int group = static_cast<int>(std::floor(std::log10(f) / 3.0 + 1e-9));
    group = std::clamp(group, -4, 4);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*g%s%s", digits, f / std::pow(10.0, 3 * group), separator, prefixes[group + 4]);
    return buf;
}

// Ticks from lo to hi in a step from 1, 2, 5 (times a power of ten), or from
// the multiples of 15, 45, 90 degrees for phase, about `want` of them.
double nice_step(double span, int want, bool degrees) {
    const double raw = span / want;
    if (degrees) {
        for (double s : {15.0, 30.0, 45.0, 90.0, 180.0, 360.0})
            if (s >= raw) return s;
    }
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * p >= raw) return m * p;
    return 10.0 * p;
}

void range_of(double lo, double hi, bool degrees, double* a, double* b) {
    if (!(hi > lo)) {
        lo -= degrees ? 45.0 : 10.0;
        hi += degrees ? 45.0 : 10.0;
    }
    const double step = nice_step(hi - lo, 6, degrees);
    *a = std::floor(lo / step) * step;
    *b = std::ceil(hi / step) * step;
}

}  // namespace

const char* bode_colour(size_t k) {
    static const char* const palette[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd",
                                          "#ff7f0e", "#8c564b", "#e377c2", "#17becf"};
    return palette[k % 8];
}

BodeLayout bode_layout(const std::vector<BodeCurve>& curves) {
    BodeLayout l{WIDTH,     LEGEND_TOP + LEGEND_ROW * static_cast<double>(curves.size() + 1) + 10.0,
                 LEFT,      RIGHT,
                 MAG_TOP,   MAG_BOTTOM,
                 PHASE_TOP, PHASE_BOTTOM,
                 1.0,       10.0,
                 0.0,       0.0,
                 0.0,       0.0};
    double f_lo = HUGE_VAL, f_hi = 0.0, db_lo = HUGE_VAL, db_hi = -HUGE_VAL, deg_lo = HUGE_VAL, deg_hi = -HUGE_VAL;
    for (const BodeCurve& c : curves) {
        std::vector<double> deg;
        for (const FrequencyPoint& p : c.points) deg.push_back(p.deg);
        deg = numeric_unwrap_degrees(deg);
        for (size_t i = 0; i < c.points.size(); ++i) {
            f_lo = std::min(f_lo, c.points[i].freq_hz);
            f_hi = std::max(f_hi, c.points[i].freq_hz);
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
    if (f_hi > f_lo) {
        l.f_min = f_lo;
        l.f_max = f_hi;
    }
    if (!(db_hi >= db_lo)) db_lo = db_hi = 0.0;
    if (!(deg_hi >= deg_lo)) deg_lo = deg_hi = 0.0;
    db_lo = std::max(db_lo, db_hi - 200.0);  // deep notches would flatten the rest
    range_of(db_lo, db_hi, false, &l.db_min, &l.db_max);
    range_of(deg_lo, deg_hi, true, &l.deg_min, &l.deg_max);
    return l;
}

double bode_x(const BodeLayout& l, double f) {
    return l.left + (l.right - l.left) * std::log10(f / l.f_min) / std::log10(l.f_max / l.f_min);
}

double bode_y_db(const BodeLayout& l, double db) {
    return l.mag_bottom - (l.mag_bottom - l.mag_top) * (db - l.db_min) / (l.db_max - l.db_min);
}

double bode_y_deg(const BodeLayout& l, double deg) {
    return l.phase_bottom - (l.phase_bottom - l.phase_top) * (deg - l.deg_min) / (l.deg_max - l.deg_min);
}

std::vector<double> bode_minus_3db(const BodeCurve& c) {
    std::vector<double> out;
    double peak = -HUGE_VAL;
    for (const FrequencyPoint& p : c.points)
        if (std::isfinite(p.db)) peak = std::max(peak, p.db);
    if (!std::isfinite(peak)) return out;
    const double level = peak - HALF_POWER_DB;
    for (size_t i = 1; i < c.points.size() && out.size() < 8; ++i) {
        const FrequencyPoint &a = c.points[i - 1], &b = c.points[i];
        if (!std::isfinite(a.db) || !std::isfinite(b.db)) continue;
        if ((a.db - level) * (b.db - level) > 0.0 || a.db == b.db || (b.db == level && i + 1 < c.points.size()))
            continue;
        if (c.ratio.den.empty()) {
            const double t = (level - a.db) / (b.db - a.db);
            out.push_back(a.freq_hz * std::pow(b.freq_hz / a.freq_hz, t));
            continue;
        }
        double lo = a.freq_hz, hi = b.freq_hz;
        const bool rising = a.db < level;
        for (int step = 0; step < 100 && hi / lo > 1.0 + 1e-15; ++step) {
            const double mid = std::sqrt(lo * hi);
            ((numeric_response(c.ratio, mid).db < level) == rising ? lo : hi) = mid;
        }
        out.push_back(std::sqrt(lo * hi));
    }
    return out;
}

std::string bode_svg(const std::vector<BodeCurve>& curves) {
    const BodeLayout l = bode_layout(curves);
    std::string svg;
    auto add = [&](const std::string& s) {
        svg += s;
        svg += '\n';
    };
    auto text = [&](double x, double y, const std::string& t, const char* anchor, const char* extra = "") {
        add("<text x=\"" + num(x) + "\" y=\"" + num(y) + "\" text-anchor=\"" + anchor + "\"" + extra + ">" + escape(t) +
            "</text>");
    };
    add("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    add("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(l.width) + "\" height=\"" + num(l.height) +
        "\" viewBox=\"0 0 " + num(l.width) + " " + num(l.height) +
        "\" font-family=\"DejaVu Sans, Arial, Helvetica, sans-serif\" font-size=\"12\">");
    add("<rect x=\"0\" y=\"0\" width=\"" + num(l.width) + "\" height=\"" + num(l.height) + "\" fill=\"#ffffff\"/>");
    add("<defs>");
    add("<clipPath id=\"mag\"><rect x=\"" + num(l.left) + "\" y=\"" + num(l.mag_top) + "\" width=\"" +
        num(l.right - l.left) + "\" height=\"" + num(l.mag_bottom - l.mag_top) + "\"/></clipPath>");
    add("<clipPath id=\"phase\"><rect x=\"" + num(l.left) + "\" y=\"" + num(l.phase_top) + "\" width=\"" +
        num(l.right - l.left) + "\" height=\"" + num(l.phase_bottom - l.phase_top) + "\"/></clipPath>");
    add("</defs>");
    text(l.width / 2.0, 28.0, "Bode plot", "middle", " font-size=\"16\" font-weight=\"bold\"");

    // Frequency grid: decades strong, the 2..9 multiples faint; labels on the
    // decades, and on every line when fewer than two decades show.
    int decade_lines = 0;
    for (double d = std::floor(std::log10(l.f_min)); d <= std::ceil(std::log10(l.f_max)); d += 1.0) {
        const double f = std::pow(10.0, d);
        if (f >= l.f_min * (1 - 1e-9) && f <= l.f_max * (1 + 1e-9)) ++decade_lines;
    }
    svg += "<g id=\"grid\" shape-rendering=\"crispEdges\">\n";
    for (double d = std::floor(std::log10(l.f_min)); d <= std::ceil(std::log10(l.f_max)); d += 1.0) {
        for (int m = 1; m <= 9; ++m) {
            const double f = m * std::pow(10.0, d);
            if (f < l.f_min * (1 - 1e-9) || f > l.f_max * (1 + 1e-9)) continue;
            const double x = bode_x(l, f);
            const char* stroke = m == 1 ? "#b0b0b0" : "#e4e4e4";
            for (const auto& [top, bottom] :
                 {std::pair{l.mag_top, l.mag_bottom}, std::pair{l.phase_top, l.phase_bottom}})
                add("<line x1=\"" + num(x) + "\" y1=\"" + num(top) + "\" x2=\"" + num(x) + "\" y2=\"" + num(bottom) +
                    "\" stroke=\"" + stroke + "\" stroke-width=\"1\"/>");
            if (m == 1 || decade_lines < 2) text(x, l.phase_bottom + 16.0, si(f), "middle");
        }
    }
    auto horizontal = [&](double lo, double hi, bool degrees, double (*y_of)(const BodeLayout&, double)) {
        const double step = nice_step(hi - lo, 6, degrees);
        for (double v = lo; v <= hi + 1e-9 * step; v += step) {
            const double y = y_of(l, v);
            add("<line x1=\"" + num(l.left) + "\" y1=\"" + num(y) + "\" x2=\"" + num(l.right) + "\" y2=\"" + num(y) +
                "\" stroke=\"#d0d0d0\" stroke-width=\"1\"/>");
            char label[32];
            std::snprintf(label, sizeof label, "%g", std::abs(v) < 1e-9 * step ? 0.0 : v);
            text(l.left - 6.0, y + 4.0, label, "end");
        }
    };
    horizontal(l.db_min, l.db_max, false, bode_y_db);
    horizontal(l.deg_min, l.deg_max, true, bode_y_deg);
    svg += "</g>\n";

    // Frames and axis labels.
    for (const auto& [top, bottom] : {std::pair{l.mag_top, l.mag_bottom}, std::pair{l.phase_top, l.phase_bottom}})
        add("<rect x=\"" + num(l.left) + "\" y=\"" + num(top) + "\" width=\"" + num(l.right - l.left) + "\" height=\"" +
            num(bottom - top) + "\" fill=\"none\" stroke=\"#000000\" stroke-width=\"1\"/>");
    text(l.left + (l.right - l.left) / 2.0, l.phase_bottom + 36.0, "Frequency (Hz)", "middle");
    auto vertical_label = [&](double top, double bottom, const char* label) {
        const double y = (top + bottom) / 2.0;
        add("<text x=\"24\" y=\"" + num(y) + "\" text-anchor=\"middle\" transform=\"rotate(-90 24 " + num(y) + ")\">" +
            label + "</text>");
    };
    vertical_label(l.mag_top, l.mag_bottom, "Magnitude (dB)");
    vertical_label(l.phase_top, l.phase_bottom, "Phase (degrees)");

    // Curves, broken where a value is not finite.
    for (size_t k = 0; k < curves.size(); ++k) {
        const BodeCurve& c = curves[k];
        std::vector<double> deg;
        for (const FrequencyPoint& p : c.points) deg.push_back(p.deg);
        deg = numeric_unwrap_degrees(deg);
        std::string mag_path, phase_path;
        bool mag_open = false, phase_open = false;
        for (size_t i = 0; i < c.points.size(); ++i) {
            const double x = bode_x(l, c.points[i].freq_hz);
            const double db = std::max(c.points[i].db, l.db_min - 50.0);  // a zero falls off the panel
            if (std::isfinite(db) || c.points[i].db == -HUGE_VAL) {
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
        std::string id = "curve" + std::to_string(k + 1);
        if (!mag_path.empty())
            add("<path id=\"" + id + "-magnitude\" d=\"" + mag_path.substr(1) + "\" fill=\"none\" stroke=\"" + colour +
                "\" stroke-width=\"2\" clip-path=\"url(#mag)\"/>");
        if (!phase_path.empty())
            add("<path id=\"" + id + "-phase\" d=\"" + phase_path.substr(1) + "\" fill=\"none\" stroke=\"" + colour +
                "\" stroke-width=\"2\" clip-path=\"url(#phase)\"/>");

        // -3 dB points: a ring on the curve, a dashed drop to the axis, the frequency.
        for (double f : bode_minus_3db(c)) {
            const double x = bode_x(l, f);
            double peak = -HUGE_VAL;
            for (const FrequencyPoint& p : c.points)
                if (std::isfinite(p.db)) peak = std::max(peak, p.db);
            const double y = bode_y_db(l, peak - HALF_POWER_DB);
            add("<line x1=\"" + num(x) + "\" y1=\"" + num(y) + "\" x2=\"" + num(x) + "\" y2=\"" + num(l.mag_bottom) +
                "\" stroke=\"" + colour + "\" stroke-width=\"1\" stroke-dasharray=\"4 3\"/>");
            add("<circle class=\"minus3db\" cx=\"" + num(x) + "\" cy=\"" + num(y) +
                "\" r=\"4.5\" fill=\"#ffffff\" stroke=\"" + colour + "\" stroke-width=\"2\"/>");
        }

        // Poles (x) and zeros (o) at their natural frequency, along the magnitude panel's foot.
        const double y = l.mag_bottom - 10.0 - 12.0 * static_cast<double>(k % 3);
        for (const auto* roots : {&c.zeros, &c.poles}) {
            const bool pole = roots == &c.poles;
            for (const std::complex<double>& z : *roots) {
                if (z.imag() < 0.0) continue;
                const double f = std::abs(z) / (2.0 * std::numbers::pi);
                if (!(f >= l.f_min && f <= l.f_max)) continue;
                const double x = bode_x(l, f);
                if (pole)
                    add("<path class=\"pole\" d=\"M" + num(x - 5) + " " + num(y - 5) + " L" + num(x + 5) + " " +
                        num(y + 5) + " M" + num(x - 5) + " " + num(y + 5) + " L" + num(x + 5) + " " + num(y - 5) +
                        "\" stroke=\"" + colour + "\" stroke-width=\"2\" fill=\"none\"/>");
                else
                    add("<circle class=\"zero\" cx=\"" + num(x) + "\" cy=\"" + num(y) +
                        "\" r=\"5\" fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"2\"/>");
            }
        }
    }

    // Legend: one row per curve, then what the marks mean.
    for (size_t k = 0; k < curves.size(); ++k) {
        const double y = LEGEND_TOP + LEGEND_ROW * static_cast<double>(k);
        add("<line x1=\"" + num(l.left) + "\" y1=\"" + num(y) + "\" x2=\"" + num(l.left + 30) + "\" y2=\"" + num(y) +
            "\" stroke=\"" + bode_colour(k) + "\" stroke-width=\"3\"/>");
        std::string label = curves[k].name;
        const std::vector<double> corners = bode_minus_3db(curves[k]);
        for (size_t i = 0; i < corners.size(); ++i)
            label += (i == 0 ? "; -3 dB at " : ", ") + si(corners[i], 4, " ") + "Hz";
        text(l.left + 38.0, y + 4.0, label, "start");
    }
    const double y = LEGEND_TOP + LEGEND_ROW * static_cast<double>(curves.size());
    text(l.left, y + 4.0,
         "\xc3\x97 pole, \xe2\x97\x8b zero, at the natural frequency |p|/2\xcf\x80; ring: half power (-3 dB) below the "
         "peak",
         "start", " fill=\"#404040\" font-size=\"11\"");
    add("</svg>");
    return svg;
}
