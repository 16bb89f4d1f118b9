// Results as data: every result the driver files must be exactly what the
// classic layout prints for it, term for term, in the same order.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "input/lexer.h"
#include "result_parser.h"
#include "test_io.h"

namespace {

struct CollectedRun {
    std::string text;
    std::vector<Result> results;
};

struct Collector final : EngineListener {
    std::vector<Result>* results;
    explicit Collector(std::vector<Result>* r) : results(r) {}
    void result(Result&& r) override { results->push_back(std::move(r)); }
};

// Runs every netlist of `input` through the engine's door in this process,
// taking results as data; the classic text as the filter prints it
// (traces left out: they would interleave with the results parsed).
CollectedRun run_collecting(const std::string& input, bool print_results = true) {
    CollectedRun run;
    Collector collector(&run.results);
    EngineRequest request;
    request.echo = request.messages = stdout;
    request.results = print_results ? stdout : nullptr;
    request.listener = &collector;
    lex_set_source(input.data(), input.size());
    engine_begin_run();
    Capture c = capture_begin();
    while (engine_analyse(engine_classic_input(), request).read) {
    }
    run.text = capture_end(c);
    lex_set_source(nullptr, 0);
    return run;
}

std::string value_text(double v) { return result_format("%.15g", v); }

// The parsed polynomial flattened to (power, value, factors) lines.
std::vector<std::string> parsed_terms(const ParsedPoly& p) {
    std::vector<std::string> lines;
    for (const ParsedGroup& g : p.groups)
        for (const ParsedTerm& t : g.terms) {
            std::string line = std::to_string(g.power) + ": " + value_text(t.value);
            for (const ParsedFactor& f : t.factors) line += " " + f.name + "^" + std::to_string(f.power);
            lines.push_back(line);
        }
    return lines;
}

std::vector<std::string> collected_terms(const ResultPolynomial& p) {
    std::vector<std::string> lines;
    for (const ResultTerm& t : p.terms) {
        std::string line = std::to_string(t.power) + ": " + value_text(t.coef);
        for (const ResultFactor& f : t.factors) line += " " + f.symbol + "^" + std::to_string(f.exponent);
        lines.push_back(line);
    }
    return lines;
}

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

// Every example and golden case: the filed results match the printed ones.
TEST(ResultData, EveryPrintedResultIsFiledAsPrinted) {
    int compared = 0;
    for (const char* dir : {"examples", "tests/cases"}) {
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(KELVANE_SOURCE_DIR) / dir)) {
            if (entry.path().extension() != ".in") continue;
            const CollectedRun run = run_collecting(read_file(entry.path()));
            const ParsedOutput parsed = parse_results(run.text);
            ASSERT_EQ(run.results.size(), parsed.functions.size()) << entry.path();
            for (size_t i = 0; i < run.results.size(); ++i) {
                const Result& r = run.results[i];
                const ParsedFunction& f = parsed.functions[i];
                SCOPED_TRACE(entry.path().string() + ": " + r.header);
                EXPECT_EQ(" " + r.header, f.header);
                EXPECT_EQ(r.letter, f.letter);
                EXPECT_EQ(r.scattering, f.scattering);
                if (!r.complete || f.numerator.suppressed) continue;
                EXPECT_EQ(collected_terms(r.numerator), parsed_terms(f.numerator));
                EXPECT_EQ(collected_terms(r.denominator), parsed_terms(f.denominator));
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 100);
}

TEST(ResultData, NamesDefinitionsAndReferences) {
    const CollectedRun run = run_collecting("r1 1 2 r2 2 0 f 1 0 2 0 p z21 p A p s21 p F12 n 1 end\n");
    ASSERT_EQ(run.results.size(), 4u);
    EXPECT_EQ(run.results[0].name, "z21");
    EXPECT_EQ(run.results[0].definition, "v(2,0)/i(1,0) for i(2,0)=0");
    EXPECT_EQ(run.results[0].reference_mode, REFERENCE_NONE);
    EXPECT_EQ(run.results[1].name, "A");
    EXPECT_EQ(run.results[1].definition, "v(1,0)/v(2,0) for i(2,0)=0");
    EXPECT_EQ(run.results[2].name, "s21");
    EXPECT_EQ(run.results[2].definition, "s(2,0;1,0) for Z0 normalization");
    EXPECT_EQ(run.results[2].reference_mode, REFERENCE_Z0);
    EXPECT_EQ(run.results[3].name, "F12");
    EXPECT_TRUE(run.results[3].scattering);
    // z21 of the divider is r2 / 1 after cancellation.
    ASSERT_EQ(run.results[0].numerator.terms.size(), 1u);
    EXPECT_EQ(run.results[0].numerator.terms[0].factors.size(), 1u);
    EXPECT_EQ(run.results[0].numerator.terms[0].factors[0].symbol, "r2");
}

// With the result channel discarded nothing of the results is printed, and
// the data are the same.
TEST(ResultData, DiscardedTextLeavesTheDataAlone) {
    const std::string input =
        read_file(std::filesystem::path(KELVANE_SOURCE_DIR) / "examples/sallen_key_01_lowpass.in");
    const CollectedRun printed = run_collecting(input);
    const CollectedRun quiet = run_collecting(input, false);
    EXPECT_EQ(quiet.text.find("Numerator"), std::string::npos);
    EXPECT_EQ(quiet.text.find("Function:"), std::string::npos);
    ASSERT_EQ(quiet.results.size(), printed.results.size());
    for (size_t i = 0; i < quiet.results.size(); ++i) {
        EXPECT_EQ(collected_terms(quiet.results[i].numerator), collected_terms(printed.results[i].numerator));
        EXPECT_EQ(collected_terms(quiet.results[i].denominator), collected_terms(printed.results[i].denominator));
    }
}
