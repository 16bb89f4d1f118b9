// The bundled examples: the help's sample netlists as files, and their rational form read back by Maxima.
//
// The rational form (t 4096) exists to be pasted into a computer algebra system. Every
// example of examples/ is run twice, as it stands and with t 4096 added before each end
// entry; each rational Function (from "((" to "))") is handed, as printed, to one Maxima
// process, which must read all of them without a syntax error and evaluate each at a few
// rational points (s and every element name given exact rational values). Its values must
// agree with the normal-form result of the same parameter, parsed and evaluated here.
// Maxima must be installed (Debian package maxima); without it the test fails.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "result_parser.h"

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes text to a fresh temporary file and returns its name ("" on failure).
std::string temporary_file(const std::string& text, const char* stem) {
    std::string name = testing::TempDir() + stem + "_XXXXXX";
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back('\0');
    int fd = mkstemp(buf.data());
    if (fd < 0) return "";
    bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    if (!written) {
        unlink(buf.data());
        return "";
    }
    return buf.data();
}

// Everything a shell command prints on standard output and standard error.
std::string command_output(const std::string& command) {
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return "<cannot start: " + command + ">";
    char buf[4096];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) output.append(buf, n);
    pclose(pipe);
    return output;
}

std::string run_program(const std::string& input) {
    std::string path = temporary_file(input, "kelvane_examples_in");
    if (path.empty()) return "<cannot write a temporary file>";
    std::string output = command_output("timeout 60 '" KELVANE_BINARY "' < '" + path + "'");
    unlink(path.c_str());
    return output;
}

// The netlist text with its lines that are exactly `drop` removed and `insert` placed
// before every end entry line.
std::string edit_netlist(const std::string& text, const std::string& drop, const std::string& insert) {
    std::string out;
    for (const std::string& raw : result_lines(text)) {
        std::string line = raw;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == drop) continue;
        if (line == "end") out += insert;
        out += raw + "\n";
    }
    return out;
}

std::vector<std::string> example_inputs() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(KELVANE_SOURCE_DIR "/examples"))
        if (entry.path().extension() == ".in") names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The parts of a run's output that follow the echo of each "{example NAME}" comment, in
// the order of the names; a part whose comment never came back is empty.
std::vector<std::string> split_at_markers(const std::string& output, const std::vector<std::string>& files) {
    std::vector<std::string> parts(files.size());
    std::vector<size_t> at(files.size() + 1, std::string::npos);
    for (size_t e = 0; e < files.size(); ++e) at[e] = output.find("{example " + files[e] + "}\n");
    at[files.size()] = output.size();
    for (size_t e = 0; e < files.size(); ++e)
        if (at[e] != std::string::npos && at[e + 1] != std::string::npos)
            parts[e] = output.substr(at[e], at[e + 1] - at[e]);
    return parts;
}

// One rational Function as handed to Maxima, with the normal-form result it must equal.
struct Handed {
    std::string where;       // example file and header, for messages
    std::string expression;  // the printed lines from "  ((" to " ))"
    ParsedFunction normal;
};

// The expression lines of every rational Function block of a run's output, in order.
std::vector<std::string> rational_expressions(const std::string& output) {
    std::vector<std::string> found;
    std::vector<std::string> lines = result_lines(output);
    for (size_t k = 0; k < lines.size(); ++k) {
        if (lines[k] != "  ((") continue;
        std::string text;
        size_t end = k;
        while (end < lines.size() && lines[end] != " ))") text += lines[end++] + "\n";
        if (end < lines.size()) text += lines[end];
        found.push_back(text);
        k = end;
    }
    return found;
}

// Exact rational value of point p for element name number j (s is number 0): small
// positive fractions that differ between names and points.
struct Fraction {
    int num;
    int den;
};

Fraction point_value(int p, int j) {
    return Fraction{2 + (5 * j + 3 * p) % 11, 3 + (j + 2 * p) % 5};
}

constexpr size_t POINTS = 3;
constexpr double TOLERANCE = 1e-9;

// Maxima's printed value line: "value <function> <point> <number>".
struct MaximaValue {
    bool seen = false;
    std::string text;
};

TEST(MaximaRoundTrip, RationalFormOfEveryExampleReadsBackWithItsValues) {
    ASSERT_EQ(std::system("command -v maxima > /dev/null 2>&1"), 0)
        << "maxima is not installed: this test hands the rational form (t 4096) to Maxima; "
           "install the Debian package maxima";

    // All examples go through one run per form; a comment naming the file opens each one,
    // and its echo splits the output again.
    std::vector<std::string> files = example_inputs();
    std::string normal_input;
    std::string rational_input;
    for (const std::string& file : files) {
        std::string text = read_file(KELVANE_SOURCE_DIR "/examples/" + file);
        normal_input += "{example " + file + "}\n" + edit_netlist(text, "t 4096", "");
        rational_input += "{example " + file + "}\n" + edit_netlist(text, "", "t 4096\n");
    }
    std::vector<std::string> normal_parts = split_at_markers(run_program(normal_input), files);
    std::vector<std::string> rational_parts = split_at_markers(run_program(rational_input), files);

    std::vector<Handed> handed;
    std::set<std::string> names;
    for (size_t e = 0; e < files.size(); ++e) {
        const std::string& file = files[e];
        const std::string& normal_output = normal_parts[e];
        const std::string& rational_output = rational_parts[e];
        ParsedOutput normal = parse_results(normal_output);
        ParsedOutput rational = parse_results(rational_output);
        ASSERT_TRUE(normal.error.empty()) << file << ": " << normal.error;
        ASSERT_TRUE(rational.error.empty()) << file << " with t 4096: " << rational.error;
        std::vector<std::string> expressions = rational_expressions(rational_output);
        ASSERT_FALSE(normal.functions.empty()) << file << " prints no Function";
        ASSERT_EQ(normal.functions.size(), rational.functions.size()) << file;
        ASSERT_EQ(expressions.size(), rational.functions.size()) << file;
        for (size_t k = 0; k < normal.functions.size(); ++k) {
            const ParsedFunction& f = normal.functions[k];
            ASSERT_FALSE(f.rational) << file;
            ASSERT_TRUE(rational.functions[k].rational) << file << ": " << rational.functions[k].header;
            ASSERT_EQ(f.header, rational.functions[k].header) << file;
            for (const ParsedPoly* p : {&f.numerator, &f.denominator})
                for (const ParsedGroup& g : p->groups)
                    for (const ParsedTerm& t : g.terms)
                        for (const ParsedFactor& x : t.factors) names.insert(x.name);
            handed.push_back(Handed{file + ":" + f.header, expressions[k], f});
        }
    }

    // Element names in a fixed order: number j + 1 for the j-th name, s is number 0.
    std::vector<std::string> order(names.begin(), names.end());
    std::vector<std::map<std::string, double>> values(POINTS);
    std::vector<std::complex<double>> s_at(POINTS);
    std::string script = "display2d: false$\n";
    for (size_t p = 0; p < POINTS; ++p) {
        Fraction fs = point_value(static_cast<int>(p), 0);
        s_at[p] = static_cast<double>(fs.num) / fs.den;
        script += result_format("kp%zu: [s = %d/%d", p, fs.num, fs.den);
        for (size_t j = 0; j < order.size(); ++j) {
            Fraction v = point_value(static_cast<int>(p), static_cast<int>(j) + 1);
            values[p][order[j]] = static_cast<double>(v.num) / v.den;
            script += result_format(", %s = %d/%d", order[j].c_str(), v.num, v.den);
        }
        script += "]$\n";
    }
    // Each expression exactly as printed; a point is evaluated only where the normal-form
    // denominator is clearly away from zero, so that Maxima never divides by zero.
    std::vector<std::vector<bool>> asked(handed.size(), std::vector<bool>(POINTS, false));
    for (size_t k = 0; k < handed.size(); ++k) {
        script += result_format("kf%zu:\n", k) + handed[k].expression + "$\n";
        script += result_format("print(\"parsed\", %zu)$\n", k);
        for (size_t p = 0; p < POINTS; ++p) {
            PolyValue den = evaluate_poly(handed[k].normal.denominator, s_at[p], values[p]);
            if (std::abs(den.value) <= 1e-6 * den.scale) continue;
            asked[k][p] = true;
            script += result_format("print(\"value\", %zu, %zu, float(subst(kp%zu, kf%zu)))$\n", k, p, p, k);
        }
    }

    std::string script_path = temporary_file(script, "kelvane_maxima");
    ASSERT_FALSE(script_path.empty()) << "cannot write the Maxima script";
    std::string output = command_output("timeout 300 maxima --very-quiet --batch='" + script_path + "'");
    unlink(script_path.c_str());

    // Maxima echoes the script; only lines that begin with the printed words count.
    std::vector<bool> parsed(handed.size(), false);
    std::vector<std::vector<MaximaValue>> got(handed.size(), std::vector<MaximaValue>(POINTS));
    for (std::string line : result_lines(output)) {
        line.erase(line.find_last_not_of(' ') + 1);
        size_t k = 0;
        size_t p = 0;
        int used = 0;
        if (std::sscanf(line.c_str(), "parsed %zu%n", &k, &used) == 1 && static_cast<size_t>(used) == line.size() &&
            k < handed.size())
            parsed[k] = true;
        else if (std::sscanf(line.c_str(), "value %zu %zu %n", &k, &p, &used) == 2 && k < handed.size() && p < POINTS)
            got[k][p] = MaximaValue{true, line.substr(static_cast<size_t>(used))};
    }

    for (size_t k = 0; k < handed.size(); ++k) {
        const Handed& h = handed[k];
        if (!parsed[k]) {
            // Maxima stops its batch at a syntax error: report the first function it did not read.
            ADD_FAILURE() << "Maxima did not read " << h.where << "\n--- expression ---\n"
                          << h.expression << "\n--- Maxima's output (last part) ---\n"
                          << output.substr(output.size() > 3000 ? output.size() - 3000 : 0);
            break;
        }
        int compared = 0;
        for (size_t p = 0; p < POINTS; ++p) {
            if (!asked[k][p]) continue;
            EXPECT_TRUE(got[k][p].seen) << h.where << ": Maxima printed no value at point " << p;
            if (!got[k][p].seen) continue;
            char* end = nullptr;
            double maxima = std::strtod(got[k][p].text.c_str(), &end);
            std::string rest = end;
            rest.erase(0, rest.find_first_not_of(' '));
            EXPECT_TRUE(end != got[k][p].text.c_str() && rest.empty())
                << h.where << ": Maxima's value at point " << p << " is not a number: " << got[k][p].text;
            if (!rest.empty()) continue;
            PolyValue num = evaluate_poly(h.normal.numerator, s_at[p], values[p]);
            PolyValue den = evaluate_poly(h.normal.denominator, s_at[p], values[p]);
            ASSERT_TRUE(num.missing.empty() && den.missing.empty()) << h.where;
            double value = num.value.real() / den.value.real();
            double bound = TOLERANCE * (num.scale + std::abs(value) * den.scale) / std::abs(den.value.real());
            EXPECT_LE(std::abs(maxima - value), bound)
                << h.where << ": at point " << p << " Maxima gives " << got[k][p].text << ", the normal form "
                << result_format("%.15g", value);
            ++compared;
        }
        EXPECT_GT(compared, 0) << h.where << ": no point away from a zero of the denominator";
    }
}

// The sample netlists of the help, in the order the help prints them, one file each.
const char* const help_samples[] = {
    "sallen_key_01_lowpass",
    "sallen_key_03_highpass",
    "sallen_key_05_bandpass",
    "sallen_key_07_bandpass",
    "sallen_key_10_asymmetric_bandpass",
    "sallen_key_11_asymmetric_bandpass",
    "sallen_key_12_asymmetric_bandpass",
    "sallen_key_13_asymmetric_bandpass",
    "sallen_key_14_asymmetric_bandpass",
    "sallen_key_15_asymmetric_bandpass",
    "sallen_key_16_biquad",
    "sallen_key_17_biquad",
    "sallen_key_18_twin_tee",
    "equivalence_z_rm",
    "equivalence_y_gm_gx",
    "equivalence_y_gm_common_node",
    "gyrator_two_opamps",
    "gyrator_two_opamps_loaded",
    "gyrator_native",
    "gyrator_native_loaded",
    "nullor_opamp_positive_feedback",
    "nullor_opamp_negative_feedback",
    "nullor_vcvs_positive_feedback",
    "nullor_vcvs_negative_feedback",
    "nullor_vcis_negative_feedback",
    "nullor_vcis_positive_feedback",
    "numeric_all_values",
    "numeric_c2_symbolic",
    "numeric_all_symbolic",
};

// Each sample file is the help's text of one netlist, from its first comment to its end
// entry, byte for byte; together the files hold every sample of the help.
TEST(Examples, HelpSamplesAreCutFromTheHelp) {
    const std::string heading = "sample netlists-- copy and paste to a file to use as input to see output\n\n";
    std::string help = run_program("h\n");
    size_t at = help.find(heading);
    ASSERT_NE(at, std::string::npos) << help;
    size_t stop = help.rfind("{elapsed time:");
    ASSERT_NE(stop, std::string::npos);
    std::string samples = help.substr(at + heading.size(), stop - at - heading.size());

    size_t pos = 0;
    for (const char* name : help_samples) {
        size_t end = samples.find("\nend\n", pos);
        ASSERT_NE(end, std::string::npos) << "the help has fewer sample netlists than examples; next: " << name;
        size_t begin = samples.find_first_not_of('\n', pos);
        std::string cut = samples.substr(begin, end + 5 - begin);
        EXPECT_EQ(read_file(KELVANE_SOURCE_DIR "/examples/" + std::string(name) + ".in"), cut) << name;
        pos = end + 5;
    }
    EXPECT_EQ(samples.find("\nend\n", pos), std::string::npos) << "the help has a sample netlist without a file";
}

}  // namespace
