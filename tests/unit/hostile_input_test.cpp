// Hostile input: the program must survive any byte stream, and the reader keeps its tables in bounds.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/netlist.h"
#include "input/netlist_reader.h"
#include "input/entries.h"
#include "input/lexer.h"

namespace {

// Deterministic pseudo-random bytes (a 32-bit linear congruential generator).
struct Random {
    uint32_t state;
    uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    uint32_t below(uint32_t n) { return next() % n; }
};

struct RunResult {
    int status;  // exit status, or -1 if the program did not exit normally
    std::string output;
};

// Runs the built program on the input with a time limit.
RunResult run_program(const std::string& input) {
    // Names of this process only: the test cases may run side by side.
    std::string stem = testing::TempDir() + "kelvane_hostile_" + std::to_string(getpid());
    std::string in_path = stem + ".in";
    std::string out_path = stem + ".out";
    {
        std::ofstream in(in_path, std::ios::binary);
        in.write(input.data(), static_cast<std::streamsize>(input.size()));
    }
    std::string command = "timeout 10 '" KELVANE_BINARY "' < '" + in_path + "' > '" + out_path + "'";
    int raw = std::system(command.c_str());
    RunResult r;
    r.status = (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
    std::ifstream out(out_path, std::ios::binary);
    std::stringstream text;
    text << out.rdbuf();
    r.output = text.str();
    std::remove(in_path.c_str());
    std::remove(out_path.c_str());
    return r;
}

// The run ended normally: status 0 and the elapsed-time line last.
void expect_clean_run(const std::string& label, const std::string& input) {
    RunResult r = run_program(input);
    EXPECT_EQ(r.status, 0) << label;
    size_t last = r.output.rfind("{elapsed time: ");
    ASSERT_NE(last, std::string::npos) << label;
    std::string tail = r.output.substr(last);
    int ms = -1, unit = 0;
    char end = 0;
    EXPECT_EQ(std::sscanf(tail.c_str(), "{elapsed time: %d/%d sec.}%c", &ms, &unit, &end), 3) << label << ": " << tail;
    EXPECT_GE(ms, 0) << label;
    EXPECT_EQ(unit, 1000) << label;
    EXPECT_EQ(end, '\n') << label;
    EXPECT_EQ(tail.find('\n'), tail.size() - 1) << label << ": output goes on after the elapsed time";
}

// Netlists that end are told to analyse nothing ("p none"), so the runs stay short.
std::string closed(const std::string& body) { return body + "\nf 1 0 2 0 p none\nend\n"; }

TEST(HostileInput, RandomByteStreams) {
    // Any byte at all, and bytes of the netlist alphabet with the odd stranger,
    // which get further into the entries. Without e or E no netlist ends, so
    // nothing random gets analysed.
    const std::string alphabet = std::string("rRlLcCgGmMyYzZuUoObBxXvVtTnNpPfF0123456789 \n\t,;{}-.+\0\xff", 54);
    for (uint32_t seed = 1; seed <= 5; ++seed) {
        Random rnd{seed};
        std::string bytes;
        for (int n = 0; n < 3000; ++n) {
            char c = seed <= 2 ? static_cast<char>(rnd.below(256)) : alphabet[rnd.below(static_cast<uint32_t>(alphabet.size()))];
            if (c == 'e' || c == 'E') c = '{';
            bytes += c;
        }
        expect_clean_run("random bytes, seed " + std::to_string(seed), bytes);
    }
}

TEST(HostileInput, RandomEntries) {
    // Entries of the input language with odd operands (each with a digit, so
    // that it stays one operand); no end entry, so nothing is analysed; now
    // and then an operand too many or too few.
    struct Word {
        const char* keyword;
        int operands;
    } words[] = {{"r", 2}, {"L5", 2}, {"c", 2}, {"g1", 2}, {"y", 2}, {"z", 2},  {"GM", 4}, {"gy", 4},
                 {"o", 4}, {"U", 4},  {"b", 4}, {"rm", 4}, {"m", 4}, {"x", 0}, {"v", 1},  {"t", 1},
                 {"n", 1}, {"n1", 2}, {"N2", 2}, {"p", 1}};
    const char* operands[] = {"0", "1", "2", "3", "5", "9", "34", "999", "1000", "4294967295", "-3", "1e999",
                              "1.5e-9", "{c}0", "7{c}1", "99999999999999999999", "G21", "\x01\xff" "8"};
    for (uint32_t seed = 11; seed <= 14; ++seed) {
        Random rnd{seed};
        std::string text;
        for (int n = 0; n < 300; ++n) {
            const Word& w = words[rnd.below(sizeof words / sizeof words[0])];
            text += w.keyword;
            int count = w.operands + (rnd.below(60) == 0 ? 1 : 0) - (rnd.below(60) == 0 ? 1 : 0);
            for (int k = 0; k < count; ++k) {
                text += " \n,;\t"[rnd.below(5)];
                text += operands[rnd.below(sizeof operands / sizeof operands[0])];
            }
            text += '\n';
        }
        expect_clean_run("random entries, seed " + std::to_string(seed), text);
    }
}

TEST(HostileInput, OversizedItems) {
    std::string huge_token(10000, 'r');
    std::string huge_digits(10000, '9');
    struct Case {
        const char* label;
        std::string input;
    } cases[] = {
        {"10000-character token", huge_token + " 1 0" + closed("")},
        {"10000-character parameter name", "p " + huge_token + closed("r1 1 0")},
        {"10000-digit labels", "r1 " + huge_digits + " " + huge_digits + closed("")},
        {"10000-digit value", "r1 1 0 v " + huge_digits + "." + huge_digits + "e-" + huge_digits + closed("")},
        {"10000-digit trace number", "t " + huge_digits + closed("r1 1 0")},
        {"deep comment", std::string(100000, '{') + "r1 1 0 end" + std::string(99999, '}')},
        {"unbalanced closing braces", std::string(5000, '}') + closed("r1 1 0")},
        {"comment never closed", "r1 1 0 {" + std::string(5000, 'x')},
        {"NUL bytes", std::string("r1\0 1 0\0\0 f\0 1 0 2 0 \0 p none end\n\0r\0", 32)},
        {"bytes above 127", "\xc3\xa9 1 0 r\xff\xfe 1 0" + closed("\x80\x81 1 2")},
    };
    for (const auto& c : cases) expect_clean_run(c.label, c.input);
}

TEST(HostileInput, InputEndingMidEntry) {
    std::string netlist = "{c}r1 1 3 x c2 3 0 v 1.5e-9 m3 1 3 2 0 gy4 1 0 2 0 n1 1 3 t 65 f 1 0 2 0 p none e";
    for (size_t cut = 1; cut < netlist.size(); cut += 6)
        expect_clean_run("cut at " + std::to_string(cut), netlist.substr(0, cut));
}

TEST(HostileInput, CountsDrivenOverTheirBounds) {
    std::string passive, active, labels;
    for (int n = 0; n < 88; ++n) passive.append("r").append(std::to_string(n)).append(" 1 0\n");
    for (int n = 0; n < 29; ++n) active += "gm" + std::to_string(n) + " 1 0 2 0\n";
    for (int n = 0; n < 33; ++n) labels += "r " + std::to_string(n) + " " + std::to_string(n + 1) + "\n";  // 34 nodes
    struct Case {
        const char* label;
        std::string input;
    } cases[] = {
        // largest tables the reader accepts: 89 passive and 29 active edges
        {"limit-sized netlist", closed(passive + active)},
        // one m entry on full tables: passive 93, active 35, 128 branches
        {"m on full tables", passive + active + "m9 1 0 2 0" + closed("")},
        // six generated nodes and two new labels on top of 34 nodes
        {"m over the node limit", labels + "m9 40 41 42 43" + closed("")},
        {"x m over the node limit", labels + "x m9 40 41 42 43" + closed("")},
        {"rm over the node limit", labels + "rm9 50 51 52 53" + closed("")},
        {"port over the node limit", labels + "f 60 61 62 63 end"},
        {"normalizing nodes over the limit", labels + "n1 70 71 n2 72 73 end"},
        {"34 nodes and the x node", closed(labels)},
        {"labels over 999", closed("r1 1000 4294967295 gm2 2000 1 0 3000 m3 1 1001 2 1002")},
        {"many netlists", [] {
             std::string s;
             for (int n = 0; n < 200; ++n) s += closed("x m1 1 2 3 0 t 1 v 2");
             return s;
         }()},
    };
    for (const auto& c : cases) expect_clean_run(c.label, c.input);
}

// In-process: read one netlist from a string, its echo captured and returned.
int read_from(const std::string& text, std::string* echo = nullptr) {
    lex_set_source(text.data(), text.size());
    testing::internal::CaptureStdout();
    int status = read_netlist();
    std::string out = testing::internal::GetCapturedStdout();
    lex_set_source(nullptr, 0);
    if (echo) *echo = out;
    return status;
}

TEST(NetlistReader, EveryElementKeepsItsResourceUse) {
    // Labels 1 to 4 are known before the element, so every node it adds is generated.
    const std::string known = "r1 1 2 r2 3 4 ";
    const std::string tail = " f 1 2 3 4 p none end";
    ASSERT_EQ(read_from(known + tail), 0);
    Netlist base = net;
    struct Case {
        const char* entry;
        int branches, nodes, passive, active;
    } cases[] = {
        {"r9 1 2", 1, 0, 1, 0},        {"GM9 1 2 3 4", 1, 0, 0, 1},  {"o9 1 2 3 4", 1, 0, 0, 1},
        {"gy9 1 2 3 4", 2, 0, 0, 2},   {"U9 1 2 3 4", 3, 1, 1, 2},   {"b9 1 2 3 4", 3, 1, 1, 2},
        {"rm9 1 2 3 4", 5, 2, 2, 3},   {"m9 1 2 3 4", 10, 6, 4, 6},  {"x m9 1 2 3 4", 10, 6, 4, 6},
        {"x gm9 1 2 3 4", 1, 0, 0, 1}, {"x l9 1 2", 4, 2, 3, 1},     {"x x y9 1 2", 4, 2, 3, 1},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(read_from(known + c.entry + tail), 0) << c.entry;
        EXPECT_EQ(net.branch_count - base.branch_count, c.branches) << c.entry;
        EXPECT_EQ(net.node_count - base.node_count, c.nodes) << c.entry;
        EXPECT_EQ(net.passive_count - base.passive_count, c.passive) << c.entry;
        EXPECT_EQ(net.active_count - base.active_count, c.active) << c.entry;
        EXPECT_EQ(net.branch_count, net.passive_count + net.active_count) << c.entry;
        // every edge names a branch of the netlist and nodes of the netlist
        for (int e = 1; e <= net.passive_count; ++e) {
            const PassiveEdge& p = net.passive[e];
            EXPECT_TRUE(p.branch >= 1 && p.branch <= net.branch_count) << c.entry;
            EXPECT_TRUE(p.first >= 1 && p.first <= net.node_count && p.second >= 1 && p.second <= net.node_count)
                << c.entry << " passive edge " << e;
        }
        int marked = 0;
        for (int e = 1; e <= net.active_count; ++e) {
            const ActiveEdge& a = net.active[e];
            for (int node : {a.out_plus, a.out_minus, a.in_plus, a.in_minus})
                EXPECT_TRUE(node >= 1 && node <= net.node_count) << c.entry << " active edge " << e;
            if (net.mutual[e]) {
                ++marked;
                EXPECT_STREQ(net.name[a.branch], "a") << c.entry;
            }
        }
        EXPECT_EQ(marked, c.entry[0] == 'm' || std::strncmp(c.entry, "x m", 3) == 0 ? 2 : 0) << c.entry;
    }
}

TEST(NetlistReader, MalformedNormalizationEndsTheRun) {
    std::string echo;
    EXPECT_EQ(read_from("r1 1 0 n3 1 2 f 1 0 2 0 end", &echo), 1);
    EXPECT_NE(echo.find("n3n1 node# node#  or n2 node# node# is proper usage for\n"
                        "scattering parameter normalizing network references\n"),
              std::string::npos)
        << echo;
    EXPECT_FALSE(reader.port_seen) << "reading went on after the usage message";
}

TEST(NetlistReader, NormalizationEntriesAndParameterRequests) {
    std::string echo;
    ASSERT_EQ(read_from("N 1 n1 7 18 N2 9 7 r1 7 9 f 7 0 9 0 p a p b P c p d p G21 p a21 end", &echo), 0);
    EXPECT_EQ(net.norm_mode, 1);
    EXPECT_EQ(net.norm_node[0], 1);  // label 7
    EXPECT_EQ(net.norm_node[1], 2);  // label 18
    EXPECT_EQ(net.norm_node[2], 3);  // label 9
    EXPECT_EQ(net.norm_node[3], 1);
    for (int row = 0; row < PARAM_ROWS; ++row) EXPECT_EQ(net.requested[row], row == 2 || (row >= 20 && row <= 23)) << row;
    EXPECT_NE(echo.find(" a21 does not match the list of parameter names, see help info.\n"), std::string::npos);
}

}  // namespace
