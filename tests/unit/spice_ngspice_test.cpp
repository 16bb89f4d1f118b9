// SPICE decks against a second reference: ngspice's own AC and S-parameter
// analyses of the same decks, in batch mode. Skipped where ngspice is not
// installed (.ci/run installs it).
//
// Each deck carries a control block that ngspice runs and kelvane skips;
// the voltage it prints is kelvane's port 2 and its AC source port 1, so the
// printed voltage is g21 (the source is ideal); portnum sources make the
// ports of the S-parameter deck.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <map>

#include "cli_run.h"
#include "cli/options.h"
#include "cli/front_end.h"
#include "result_parser.h"

namespace {

struct NgspiceCase {
    const char* name;
    const char* deck;        // with a control block at frequency `hz`
    double hz;
    const char* parameters;  // kelvane's -p, in catalogue order
    const char* vectors;     // what the control block prints, one per parameter, in the same order
};

const NgspiceCase ngspice_cases[] = {
    {"transformer_dots",
     "coupled coils\nV1 in 0 dc 0 ac 1\nR1 in a 10\nL1 a 0 1m\nL2 b 0 4m\nK1 L1 L2 0.9\nR2 b 0 100\n"
     ".control\nac lin 1 2k 2k\nprint v(b)\n.endc\n.end\n",
     2000.0, "g21", "v(b)"},
    {"controlled_sources",
     "controlled sources\nV1 1 0 dc 0 ac 1\nR1 1 2 1k\nR7 2 0 3.3k\nG1 3 0 2 0 2m\nR2 3 0 5k\nC1 3 0 100n\n"
     "E1 4 0 3 0 3\nVs 4 5 0\nR3 5 0 2k\nF1 6 0 Vs 4\nR4 6 0 1k\nH1 7 0 Vs 500\nR5 7 8 1k\nR6 8 0 3k\n"
     "L1 8 6 10m\n.control\nac lin 1 1k 1k\nprint v(8)\n.endc\n.end\n",
     1000.0, "g21", "v(8)"},
    {"subcircuit_ladder",
     "ladder of sections\n.subckt sec a b params: r=1k c=10n\nR1 a m {r}\nC1 m 0 {c}\nR2 m b {r/2}\n.ends\n"
     "V1 in 0 dc 0 ac 1\nX1 in n1 sec\nX2 n1 n2 sec r=2.2k\nX3 n2 out sec c=4.7n\nRload out 0 10k\n"
     ".control\nac lin 1 5k 5k\nprint v(out)\n.endc\n.end\n",
     5000.0, "g21", "v(out)"},
    {"s_parameters_equal_references",
     "pi network\nV1 1 0 dc 0 ac 1 portnum 1 z0 50\nR1 1 0 150\nL1 1 2 2u\nR3 2 0 150\nC1 2 0 1n\n"
     "V2 2 0 dc 0 ac 0 portnum 2 z0 50\n.control\nsp lin 1 3meg 3meg\nprint s_1_1 s_2_1 s_2_2\n.endc\n.end\n",
     3e6, "s11,s21,s22", "s_1_1 s_2_1 s_2_2"},
};

void PrintTo(const NgspiceCase& c, std::ostream* os) { *os << c.name; }

bool have_ngspice() { return std::system("command -v ngspice >/dev/null 2>&1") == 0; }

// The complex values ngspice prints for the named vectors ("name = re,im").
std::map<std::string, std::complex<double>> ngspice_values(const std::string& deck_path) {
    std::map<std::string, std::complex<double>> values;
    std::string command = "cd /tmp && timeout 60 ngspice -b '" + deck_path + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return values;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe)) {
        char name[256];
        double re = 0, im = 0;
        if (std::sscanf(line, " %255s = %lf,%lf", name, &re, &im) == 3) values[name] = {re, im};
    }
    pclose(pipe);
    return values;
}

class NgspiceCrossCheck : public ::testing::TestWithParam<NgspiceCase> {};

TEST_P(NgspiceCrossCheck, ResultsMatchTheSimulatorAtItsFrequency) {
    if (!have_ngspice()) GTEST_SKIP() << "ngspice is not installed";
    const NgspiceCase& c = GetParam();
    std::string dir = cli_temp_dir();
    std::string path = dir + "/deck.cir";
    cli_write_file(path, c.deck);
    std::map<std::string, std::complex<double>> reference = ngspice_values(path);

    std::vector<std::string> args = {"kelvane", "-p", c.parameters, path};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    FrontendOptions o;
    Diagnostic error{};
    ASSERT_EQ(parse_options(static_cast<int>(argv.size()), argv.data(), &o, &error, stdout), PARSE_RUN);
    FILE* out = std::tmpfile();
    std::vector<NetlistReport> reports = frontend_run(o, out);
    std::rewind(out);
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, out)) > 0) text.append(buf, n);
    std::fclose(out);
    std::remove(path.c_str());
    rmdir(dir.c_str());

    ASSERT_EQ(reports.size(), 1u);
    std::map<std::string, double> values(reports[0].values.begin(), reports[0].values.end());
    ParsedOutput parsed = parse_results(text);
    ASSERT_TRUE(parsed.error.empty()) << parsed.error;
    std::vector<std::string> vectors;
    {
        std::string v = c.vectors;
        size_t start = 0;
        while (start < v.size()) {
            size_t space = v.find(' ', start);
            if (space == std::string::npos) space = v.size();
            vectors.push_back(v.substr(start, space - start));
            start = space + 1;
        }
    }
    ASSERT_EQ(parsed.functions.size(), vectors.size()) << text;
    const std::complex<double> s(0.0, 2.0 * M_PI * c.hz);
    for (size_t k = 0; k < vectors.size(); ++k) {
        ASSERT_TRUE(reference.count(vectors[k])) << "ngspice printed no " << vectors[k];
        PolyValue num = evaluate_poly(parsed.functions[k].numerator, s, values);
        PolyValue den = evaluate_poly(parsed.functions[k].denominator, s, values);
        ASSERT_TRUE(num.missing.empty() && den.missing.empty()) << num.missing << den.missing;
        std::complex<double> mine = num.value / den.value;
        // ngspice prints 7 significant digits of each part.
        EXPECT_LT(std::abs(mine - reference[vectors[k]]), 1e-5 * std::abs(reference[vectors[k]]) + 1e-9)
            << vectors[k] << ": kelvane " << mine << ", ngspice " << reference[vectors[k]];
    }
}

INSTANTIATE_TEST_SUITE_P(Decks, NgspiceCrossCheck, ::testing::ValuesIn(ngspice_cases),
                         [](const ::testing::TestParamInfo<NgspiceCase>& param) { return std::string(param.param.name); });

}  // namespace
