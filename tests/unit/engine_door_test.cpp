// The engine's door: calls in one process give what separate runs give,
// messages come as data with their codes, and a circuit analyses as the
// same netlist written in the native language.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_run.h"
#include "engine/engine.h"
#include "input/lexer.h"
#include "test_io.h"

namespace {

// The filter's output without its banner and elapsed time: what the netlists printed.
std::string without_frame(const std::string& filter_output) {
    const std::string banner = "{program file name kelvane}\n";
    std::string body =
        filter_output.compare(0, banner.size(), banner) == 0 ? filter_output.substr(banner.size()) : filter_output;
    const size_t elapsed = body.rfind("{elapsed time:");
    if (elapsed != std::string::npos) body.erase(elapsed);
    return body;
}

struct Collector final : EngineListener {
    std::vector<Result> results;
    int starts = 0;
    void started(const EngineOutcome&) override { ++starts; }
    void result(Result&& r) override { results.push_back(std::move(r)); }
};

// Every netlist of `text` through the door in this process, every channel
// into one stream as the filter has it; with a listener when given.
std::string door_run(const std::string& text, EngineListener* listener = nullptr) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&buffer, &size);
    EngineRequest request;
    request.echo = request.results = request.traces = request.messages = stream;
    request.listener = listener;
    lex_set_source(text.data(), text.size());
    engine_begin_run();
    while (engine_analyse(engine_classic_input(), request).read) {
    }
    lex_set_source(nullptr, 0);
    std::fclose(stream);
    std::string out(buffer, size);
    std::free(buffer);
    return out;
}

std::vector<std::filesystem::path> door_inputs() {
    std::vector<std::filesystem::path> inputs;
    for (const char* dir : {"/examples", "/tests/cases"})
        for (const auto& entry : std::filesystem::directory_iterator(std::string(KELVANE_SOURCE_DIR) + dir))
            if (entry.path().extension() == ".in") inputs.push_back(entry.path());
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

TEST(EngineDoor, ManyCallsInOneProcessPrintWhatSeparateRunsPrint) {
    // What a fresh process prints for each input...
    const std::vector<std::filesystem::path> inputs = door_inputs();
    ASSERT_GT(inputs.size(), 40u);
    std::vector<std::string> expected;
    for (const auto& path : inputs) expected.push_back(mask_addresses(without_frame(run_program(cli_read_file(path)))));
    // ... is what this process prints for it, whatever ran before: in
    // order, in reverse, and with a listener taking the results as data.
    for (int round = 0; round < 3; ++round) {
        for (size_t k = 0; k < inputs.size(); ++k) {
            const size_t i = round == 1 ? inputs.size() - 1 - k : k;
            Collector collector;
            const std::string got = door_run(cli_read_file(inputs[i]), round == 2 ? &collector : nullptr);
            EXPECT_EQ(mask_addresses(got), expected[i]) << inputs[i] << " in round " << round;
        }
    }
}

TEST(EngineDoor, MessagesComeAsDataWithTheirCodesAndClassicWords) {
    struct Case {
        const char* netlist;
        MessageCode code;
        const char* words;  // the start of the classic words
    };
    const Case cases[] = {
        {"r1 1 1000 r2 1 0 f 1 0 1 0 p z11 end", MC_LABEL_TOO_LARGE, "node label 1000 must be less than 1000"},
        {"r1 1 0 f 1 0 1 0 p z11 p q77 end", MC_UNKNOWN_PARAMETER, " q77 does not match the list"},
        // A message of two lines is one message.
        {"r1 1 0 n3 1 0 f 1 0 1 0 end", MC_N_USAGE,
         "n1 node# node#  or n2 node# node# is proper usage for\nscattering parameter normalizing"},
    };
    for (const Case& c : cases) {
        Collector collector;
        EngineRequest request;
        request.listener = &collector;
        char* buffer = nullptr;
        size_t size = 0;
        request.messages = open_memstream(&buffer, &size);
        const std::string text = c.netlist;
        const EngineOutcome outcome = engine_analyse(engine_input(text), request);
        std::fclose(request.messages);
        const std::string printed(buffer, size);
        std::free(buffer);
        std::string joined;
        bool found = false;
        for (const EngineMessage& m : outcome.messages) {
            joined += m.text;
            if (m.code == c.code) {
                found = true;
                EXPECT_EQ(m.text.rfind(c.words, 0), 0u) << m.text;
            }
        }
        EXPECT_TRUE(found) << c.netlist;
        // The data says exactly what the message channel printed.
        EXPECT_EQ(joined, printed) << c.netlist;
    }
}

TEST(EngineDoor, LimitsAndMemoryMessagesAreClassedForTheCaller) {
    EXPECT_EQ(message_facts(MC_BUFFER_MEMORY).message_class, MESSAGE_MEMORY);
    EXPECT_EQ(message_facts(MC_PROCESSING_MEMORY).message_class, MESSAGE_MEMORY);
    EXPECT_EQ(message_facts(MC_SCATTERING_SKIPPED).message_class, MESSAGE_LIMIT);
    EXPECT_EQ(message_facts(MC_TRUNCATED).message_class, MESSAGE_INPUT);
}

// The terms of a result, one line each, for comparisons.
std::vector<std::string> term_lines(const Result& r) {
    std::vector<std::string> lines;
    for (const ResultPolynomial* p : {&r.numerator, &r.denominator}) {
        for (const ResultTerm& t : p->terms) {
            std::string line = std::to_string(t.power) + " " + std::to_string(t.coef);
            for (const ResultFactor& f : t.factors) line += " " + f.symbol + "^" + std::to_string(f.exponent);
            lines.push_back(line);
        }
        lines.push_back("/");
    }
    return lines;
}

TEST(EngineDoor, ACircuitAnalysesAsTheSameNativeNetlist) {
    // A loaded divider with a VCVS, a CCCS and coupled coils, every kind of expansion.
    const std::string text =
        "r1 1 2 c1 2 0 v 4 u1 3 0 2 0 b1 3 4 4 0 l1 4 5 l2 5 0 m1 4 5 5 0 gy1 5 0 6 0 rm1 6 0 3 0 "
        "gm1 6 0 1 0 g2 6 0 f 1 0 6 0 p z21 p y11 end";
    EngineCircuit circuit;
    circuit.elements = {
        {EXPAND_ONE_PORT, "r1", {1, 2, 0, 0}, 0.0}, {EXPAND_ONE_PORT, "c1", {2, 0, 0, 0}, 4.0},
        {EXPAND_VCVS, "u1", {3, 0, 2, 0}, 0.0},     {EXPAND_CCCS, "b1", {3, 4, 4, 0}, 0.0},
        {EXPAND_ONE_PORT, "l1", {4, 5, 0, 0}, 0.0}, {EXPAND_ONE_PORT, "l2", {5, 0, 0, 0}, 0.0},
        {EXPAND_MUTUAL, "m1", {4, 5, 5, 0}, 0.0},   {EXPAND_GYRATOR, "gy1", {5, 0, 6, 0}, 0.0},
        {EXPAND_CCVS, "rm1", {6, 0, 3, 0}, 0.0},    {EXPAND_TRANSCONDUCTANCE, "gm1", {6, 0, 1, 0}, 0.0},
        {EXPAND_ONE_PORT, "g2", {6, 0, 0, 0}, 0.0},
    };
    const int port[4] = {1, 0, 6, 0};
    std::copy(port, port + 4, circuit.port);
    EngineRequest request;
    request.parameters = {catalogue_row_of_name("z21"), catalogue_row_of_name("y11")};
    Collector from_circuit, from_text;
    request.listener = &from_circuit;
    const EngineOutcome a = engine_analyse(engine_input(circuit), request);
    EngineRequest text_request;
    text_request.listener = &from_text;
    const EngineOutcome b = engine_analyse(engine_input(text), text_request);
    ASSERT_TRUE(a.read);
    ASSERT_TRUE(b.read);
    ASSERT_EQ(from_circuit.results.size(), 2u);
    ASSERT_EQ(from_text.results.size(), 2u);
    for (size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(from_circuit.results[k].header, from_text.results[k].header);
        EXPECT_EQ(term_lines(from_circuit.results[k]), term_lines(from_text.results[k]));
    }
    EXPECT_EQ(a.values, b.values);
    EXPECT_EQ(a.spanning_trees, b.spanning_trees);
    EXPECT_EQ(from_circuit.starts, 1);
}

TEST(EngineDoor, IsolatedRegionsAreJoinedAndSaidAsData) {
    // Port 2's side hangs on a VCVS alone: no conductive path to port 1's.
    EngineCircuit circuit;
    circuit.elements = {
        {EXPAND_ONE_PORT, "r1", {1, 0, 0, 0}, 0.0},
        {EXPAND_VCVS, "u1", {2, 3, 1, 0}, 0.0},
        {EXPAND_ONE_PORT, "r2", {2, 3, 0, 0}, 0.0},
    };
    const int port[4] = {1, 0, 2, 3};
    std::copy(port, port + 4, circuit.port);
    Collector collector;
    EngineRequest request;
    request.listener = &collector;
    request.parameters = {catalogue_row_of_name("g21")};
    request.join_isolated_regions = true;
    const EngineOutcome joined = engine_analyse(engine_input(circuit), request);
    ASSERT_EQ(joined.joins.size(), 1u);
    EXPECT_EQ(joined.joins[0].kept_label, 0);
    EXPECT_EQ(joined.joins[0].merged_label, 3);
    ASSERT_EQ(collector.results.size(), 1u);
    EXPECT_FALSE(collector.results[0].denominator.terms.empty());
    // Not asked: nothing is joined.
    request.join_isolated_regions = false;
    EXPECT_TRUE(engine_analyse(engine_input(circuit), request).joins.empty());
}

}  // namespace
