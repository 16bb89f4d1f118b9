// Bode plot: the SVG rendered to PNG by a real renderer (rsvg-convert) and
// the picture checked where the layout says things are: each curve's pixels
// at the magnitude and phase of known frequencies, the axis labels, the
// legend, the -3 dB ring and the pole mark of a Butterworth section.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "report/bode_svg.h"
#include "report/render.h"
#include "report_from_output.h"
#include "test_io.h"

#ifdef KELVANE_HAVE_PNG
#include <png.h>
#endif

namespace {

#ifdef KELVANE_HAVE_PNG

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;

    std::array<int, 3> at(int x, int y) const {
        const size_t i = 3 * (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x));
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
    // Pixels within the box whose colour is within tolerance of colour.
    int count(int x0, int y0, int x1, int y1, std::array<int, 3> colour, int tolerance = 60) const {
        int n = 0;
        for (int y = std::max(0, y0); y <= std::min(height - 1, y1); ++y)
            for (int x = std::max(0, x0); x <= std::min(width - 1, x1); ++x) {
                const std::array<int, 3> c = at(x, y);
                if (std::abs(c[0] - colour[0]) + std::abs(c[1] - colour[1]) + std::abs(c[2] - colour[2]) <= tolerance) ++n;
            }
        return n;
    }
};

bool read_png(const std::string& path, Picture* p) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    p->width = static_cast<int>(image.width);
    p->height = static_cast<int>(image.height);
    p->rgb.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, p->rgb.data(), 0, nullptr) != 0;
}

std::array<int, 3> colour_of(const char* hex) {
    const unsigned long v = std::strtoul(hex + 1, nullptr, 16);
    return {static_cast<int>(v >> 16), static_cast<int>((v >> 8) & 0xff), static_cast<int>(v & 0xff)};
}

// Renders the SVG text with rsvg-convert; false with the reason when it cannot.
bool render(const std::string& svg, Picture* picture, std::string* why) {
    const std::string base = testing::TempDir() + "kelvane_bode_" + std::to_string(getpid());
    {
        std::ofstream(base + ".svg") << svg;
    }
    const int status = std::system(("rsvg-convert '" + base + ".svg' -o '" + base + ".png' 2>&1").c_str());
    const bool ok = status == 0 && read_png(base + ".png", picture);
    if (!ok) *why = "rsvg-convert failed or wrote no PNG (status " + std::to_string(status) + ")";
    unlink((base + ".svg").c_str());
    unlink((base + ".png").c_str());
    return ok;
}

// A unity-gain Sallen-Key Butterworth lowpass (f0 = 1/(2 pi sqrt(2) R C)) and
// a highpass with gain, one curve each.
std::vector<NetlistReport> sections() {
    const int ports[4] = {1, 3, 2, 3};
    std::vector<NetlistReport> reports;
    reports.push_back(report_from_output(run_program("r1 1 4\nr2 4 5\nc1 2 4\nc2 5 3\nU 2 3 5 3\nf 1 3 2 3\np g21\nend\n"),
                                         "lowpass.in", ports, {{"r1", 10e3}, {"r2", 10e3}, {"c1", 20e-9}, {"c2", 10e-9}, {"U", 1}}));
    reports.push_back(report_from_output(run_program("c1 1 4\nc2 4 5\nr1 4 2\nr2 5 3\nU 2 3 5 3\nf 1 3 2 3\np g21\nend\n"),
                                         "highpass.in", ports, {{"r1", 10e3}, {"r2", 10e3}, {"c1", 10e-9}, {"c2", 10e-9}, {"U", 2.5}}));
    return reports;
}

TEST(BodePlot, RenderedPictureShowsCurvesLabelsAndMarks) {
    if (std::system("command -v rsvg-convert > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "rsvg-convert (Debian librsvg2-bin) is not installed";
    std::vector<NetlistReport> reports = sections();
    RenderOptions options;
    options.poles_zeros = true;
    const std::vector<RenderedNetlist> netlists = render_prepare(reports, options);
    std::vector<BodeCurve> curves;
    const std::vector<double> grid = numeric_log_grid(10.0, 1e5, 401);
    for (const RenderedNetlist& n : netlists) {
        const RenderedResult& r = n.results.at(0);
        ASSERT_TRUE(r.finished.has_numbers);
        BodeCurve c{r.id + ": " + r.finished.source->definition, {}, r.zeros, r.poles, r.finished.numbers};
        for (double f : grid) c.points.push_back(numeric_response(r.finished.numbers, f));
        curves.push_back(c);
    }
    const std::string svg = bode_svg(curves);
    Picture pic;
    std::string why;
    ASSERT_TRUE(render(svg, &pic, &why)) << why;
    const BodeLayout l = bode_layout(curves);
    ASSERT_EQ(pic.width, static_cast<int>(l.width));
    ASSERT_EQ(pic.height, static_cast<int>(l.height));
    auto ix = [](double v) { return static_cast<int>(std::lround(v)); };

    // Each curve passes through its magnitude and (unwrapped) phase at these frequencies.
    for (size_t k = 0; k < curves.size(); ++k) {
        const std::array<int, 3> colour = colour_of(bode_colour(k));
        std::vector<double> deg;
        for (const FrequencyPoint& p : curves[k].points) deg.push_back(p.deg);
        deg = numeric_unwrap_degrees(deg);
        for (size_t i : {size_t{40}, size_t{200}, size_t{330}}) {
            const FrequencyPoint& p = curves[k].points[i];
            const int x = ix(bode_x(l, p.freq_hz));
            EXPECT_GT(pic.count(x - 1, ix(bode_y_db(l, p.db)) - 2, x + 1, ix(bode_y_db(l, p.db)) + 2, colour), 0)
                << "curve " << k << " magnitude at " << p.freq_hz << " Hz";
            EXPECT_GT(pic.count(x - 1, ix(bode_y_deg(l, deg[i])) - 2, x + 1, ix(bode_y_deg(l, deg[i])) + 2, colour), 0)
                << "curve " << k << " phase at " << p.freq_hz << " Hz";
        }
        // Legend: the colour sample and its text after it.
        EXPECT_GT(pic.count(ix(l.left), 615 + 22 * static_cast<int>(k), ix(l.left) + 30, 625 + 22 * static_cast<int>(k), colour), 40);
        EXPECT_GT(pic.count(ix(l.left) + 38, 610 + 22 * static_cast<int>(k), ix(l.left) + 300, 628 + 22 * static_cast<int>(k), {0, 0, 0}, 200),
                  100);
    }
    // Nothing of the curves outside the panels (clipped), e.g. between them.
    EXPECT_EQ(pic.count(ix(l.left) + 2, ix(l.mag_bottom) + 3, ix(l.right) - 2, ix(l.phase_top) - 3, colour_of(bode_colour(0)), 30), 0);

    // Axis labels: dark text where they are written.
    const std::array<int, 3> black{0, 0, 0};
    EXPECT_GT(pic.count(ix((l.left + l.right) / 2) - 50, ix(l.phase_bottom) + 24, ix((l.left + l.right) / 2) + 50,
                        ix(l.phase_bottom) + 40, black, 200),
              60)
        << "Frequency (Hz)";
    EXPECT_GT(pic.count(14, ix(l.mag_top), 30, ix(l.mag_bottom), black, 200), 60) << "Magnitude (dB)";
    EXPECT_GT(pic.count(14, ix(l.phase_top), 30, ix(l.phase_bottom), black, 200), 60) << "Phase (degrees)";
    // Grid: a decade line of the frequency axis, clear of the curves.
    EXPECT_GT(pic.count(ix(bode_x(l, 100.0)) - 1, ix(l.phase_top) + 5, ix(bode_x(l, 100.0)) + 1, ix(l.phase_top) + 60,
                        colour_of("#b0b0b0"), 30),
              50);

    // The lowpass: half power (-3 dB) at f0 = 1/(2 pi sqrt(2) R C), a ring there, its pole pair marked there.
    const double f0 = 1.0 / (2.0 * std::numbers::pi * std::sqrt(2.0) * 10e3 * 10e-9);
    const std::vector<double> corners = bode_minus_3db(curves[0]);
    ASSERT_EQ(corners.size(), 1u);
    EXPECT_NEAR(corners[0], f0, 1e-6 * f0);  // the peak of the range lies a hair below dc
    const std::array<int, 3> blue = colour_of(bode_colour(0));
    const int x0 = ix(bode_x(l, f0)), y3 = ix(bode_y_db(l, -10.0 * std::log10(2.0)));
    EXPECT_GT(pic.count(x0 - 6, y3 - 6, x0 + 6, y3 + 6, blue), 12) << "ring";
    EXPECT_GT(pic.count(x0 - 1, y3 - 1, x0 + 1, y3 + 1, {255, 255, 255}, 30), 0) << "ring is hollow";
    const int ymark = ix(l.mag_bottom - 10.0);
    EXPECT_GT(pic.count(x0 - 6, ymark - 6, x0 + 6, ymark + 6, blue), 10) << "pole mark";
}

TEST(BodePlot, RenderReportsWritesThePlotFile) {
    if (std::system("command -v rsvg-convert > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "rsvg-convert (Debian librsvg2-bin) is not installed";
    std::vector<NetlistReport> reports = sections();
    RenderOptions options;
    options.plot_file = testing::TempDir() + "kelvane_bode_file_" + std::to_string(getpid()) + ".svg";
    FILE* sink = std::fopen("/dev/null", "w");
    EXPECT_EQ(render_reports(reports, options, sink), 0);
    std::fclose(sink);
    std::ifstream in(options.plot_file);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string svg = text.str();
    unlink(options.plot_file.c_str());
    Picture pic;
    std::string why;
    ASSERT_TRUE(render(svg, &pic, &why)) << why;
    EXPECT_GT(pic.count(0, 0, pic.width - 1, pic.height - 1, colour_of(bode_colour(1))), 500);

    // A plot that cannot be written is an error on the first netlist.
    options.plot_file = "/nonexistent-directory/plot.svg";
    sink = std::fopen("/dev/null", "w");
    EXPECT_EQ(render_reports(reports, options, sink), 1);
    std::fclose(sink);
    EXPECT_EQ(reports[0].diagnostics.back().code, DC_REPORT_PLOT_NOT_WRITTEN);
    EXPECT_EQ(reports[0].diagnostics.back().message, "cannot write the plot: No such file or directory");
}

#else

TEST(BodePlot, RenderedPictureShowsCurvesLabelsAndMarks) { GTEST_SKIP() << "built without libpng (Debian libpng-dev)"; }

#endif

}  // namespace
