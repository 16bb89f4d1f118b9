// The built-in manual: its fixed lines and their order, the parameter summary
// generated from the catalogue, and the sample netlists, which must read back
// as input without a single reader error.
#include "input/help.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/element_kinds.h"

namespace {

// Reads from the stream's current position to its end, so a caller that has just written the file
// must rewind it first. Each chunk is appended by its byte count, which keeps NUL bytes. The
// caller still owns and closes the stream.
std::string read_stream(FILE* f) {
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    return text;
}

// print_help's output, caught by pointing standard output at a temporary file.
std::string captured_help() {
    // Whatever the test framework has left in the stdio buffer must go out first; otherwise it
    // would land in the temporary file ahead of the manual.
    std::fflush(stdout);
    FILE* sink = std::tmpfile();
    if (sink == nullptr) return "";
    // Duplicating the descriptor keeps the real standard output open while dup2 points its number
    // at the temporary file; the second dup2 puts it back.
    int saved = dup(fileno(stdout));
    dup2(fileno(sink), fileno(stdout));
    print_help();
    // The manual may still sit in the stdio buffer. It has to be flushed before the descriptor is
    // restored, or its tail would go to the real output and be missing here.
    std::fflush(stdout);
    dup2(saved, fileno(stdout));
    close(saved);
    // The duplicated descriptor shares its file offset with the sink, so after the printing the
    // position is at the end of the text.
    std::rewind(sink);
    std::string text = read_stream(sink);
    std::fclose(sink);
    return text;
}

// Captured on the first call and kept for the life of the process, so the redirection happens once
// and the tests can hold references into the same text.
const std::string& help() {
    static const std::string text = captured_help();
    return text;
}

// Splits at newlines and drops them. A final newline opens no extra line, while empty lines inside
// count: "a\n\nb\n" gives "a", "", "b". An unterminated last line is kept.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// Resumes one character after each match, so overlapping occurrences count separately: "aa" occurs
// twice in "aaa".
size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Output of the built program for the given input (killed after 20 seconds).
std::string run_program(const std::string& input) {
    // mkstemp writes the unique name over the X's, so these must be writable arrays and not
    // pointers to literals.
    char in_name[] = "/tmp/kelvane_help_in_XXXXXX";
    char out_name[] = "/tmp/kelvane_help_out_XXXXXX";
    int in_fd = mkstemp(in_name);
    int out_fd = mkstemp(out_name);
    // Failures come back as text in place of the output, so a caller that searches the output
    // fails and can print the reason.
    if (in_fd < 0 || out_fd < 0) return "cannot create temporary files";
    // Only noted here and acted on after the run, so that both temporary files are removed on that
    // path too.
    bool written = write(in_fd, input.data(), input.size()) == static_cast<ssize_t>(input.size());
    close(in_fd);
    close(out_fd);
    // KELVANE_BINARY is a string macro supplied by the build; the single quotes keep a path with
    // blanks in one piece for the shell.
    std::string command = std::string("timeout 20 '") + KELVANE_BINARY + "' < " + in_name + " > " + out_name;
    int status = std::system(command.c_str());
    std::string output = "program failed to run";
    if (FILE* f = std::fopen(out_name, "rb")) {
        output = read_stream(f);
        std::fclose(f);
    }
    std::remove(in_name);
    std::remove(out_name);
    if (!written) return "cannot write input";
    // This is the raw wait status, not the exit code: on Linux the code sits in the upper byte, so
    // timeout's 124 shows up as 31744. The output collected so far is kept in front of it.
    if (status != 0) output += "\n[exit status " + std::to_string(status) + "]";
    return output;
}

// Landmark shared by the tests below: it ends the references and opens the samples. It must equal
// the manual's text to the character, including the empty line after it.
const char* const sample_heading = "sample netlists-- copy and paste to a file to use as input to see output\n\n";

// rfind with position 0 tries a match at the very start only, so this is a prefix test: the result
// is 0 or npos.
TEST(Help, OpensWithTheUsageLine) {
    EXPECT_EQ(help().rfind("\n\nhelp:\nusage:\nkelvane <inputfile >outputfile\n", 0), 0u);
}

// Fixed passages, each a block that must appear whole, in this order.
TEST(Help, FixedPassagesInOrder) {
    // The order of the entries is the order being tested. Several run across a heading or an empty
    // line, which pins down what stands directly on either side of it.
    const char* const passages[] = {
        "Mayeda's method for active networks is implemented using a\n"
        "modified Chan's implementation of Minty's algorithm for evaluating\n",
        "\nnetlist element definitions, hints, references, and examples follow:\n",
        "\ncomments are bracketed; and may be nested: {comments... {comments... } ...}\n",
        "\nnode numbers are arbitrary in the range 0 to 999\n"
        "\nVersion 47a adds an output format option to better interface with computer algebra\n",
        "<one- or two- port element declaration> <whitespace> v <whitespace> <floating point number> "
        "<whitespace>\n\nAn x or X separated by",
        "x m12 1 3 5 7\nx r4 6 2\n\none-port (two-terminal) passive elements:\n",
        "\ncontrolled source orientation:\n"
        "      _             _             _             _       \n"
        "     / \\           / \\           / \\           / \\      \n"
        "(+)_/+ -\\_(-);(+)_/+ -\\_(-);(+)_/-->\\_(-);(+)_/-->\\_(-);\n"
        "    \\rm /         \\ u /         \\gm /         \\ b /     \n"
        "     \\_/           \\_/           \\_/           \\_/      \n"
        "examples--\ngm2 1 2 3 4\n",
        "O 3 1 3 4\n\nmandatory port designator-- \n",
        "this would be:\ng(9, 10; 3, 7) = v(9, 10)/v(3, 7) for i(9, 10) = 0\nexample--\nf 1 3 2 4\n",
        "p a p b p c p d p g21\np A\n\nn # or N # specifies",
        "example--\nN1 7 18\nn2 11 5\nr01 7 18 v 50\nr02 11 5 v 75\n\nt # anywhere before end line",
        "t 4160\n\ne or end  terminates input\nexample--\nend\n\nhints:\n",
        "and outputs doesn't affect network expressions. stability of actual opamp\n"
        "networks must be established by alternate models.",
        "example networks at the end demonstrate this\n\nresource burden of input element types:\n",
        " the extra nodes and branches are invisible in the output\n"
        " currently configured resource limits exclusive of requirements\n"
        "for s and F parameters:\n"
        "branch name list 120\nnode list 35\npassive edges 90\nactive edges 30\n"
        "\n\nparameter summary:\n"
        "these parameters are directly computed:\n"
        "g11, g12, g21, g22, h11, h12, h21, h22,\n"
        "y11, y12, y21, y22, z11, z12, z21, z22,\n"
        "A, B, C, D, a, b, c, d,\n"
        "s11, s12, s21, s22, F11, F12, F21, F22.\n"
        " g11 = ",
        " d12 = i2/-i1 for v1 = 0; topological formula:  Wijij/Wklij\n\n\n",
        "\nreferences:\n",
        sample_heading,
        "\n{examples to show parameter equivalences:}\n",
        "\n{compare to native gyrator}\n",
        "\n{examples to show ambiguity due to the nullor model of opamps}\n",
        "{ideal opamp, positive feedback}\nopamp 2 0 3 0\nrin 1 3\nrf 2 3\nf 1 0 2 0\np g21\nend\n",
        "{ideal opamp, negative feedback}\nopamp 2 0 0 3\nrin 1 3\nrf 2 3\nf 1 0 2 0\np g21\nend\n",
        "{vcvs, positive feedback}\nuvcvs 2 0 3 0\nrin 1 3\nrf 2 3\nf 1 0 2 0\np g21\nend\n",
        "{vcvs, negative feedback}\nuvcvs 2 0 0 3\nrin 1 3\nrf 2 3\nf 1 0 2 0\np g21\nend\n",
        "{vcis, negative feedback}\ngmvcis 2 0 3 0\nrin 1 3\nrf 2 3\nf 1 0 2 0\np g21\nend\n",
        "{vcis, positive feedback}\ngmvcis 2 0 0 3\nrin 1 3\nrf 2 3\nf 1 0 2 0\np g21\nend\n",
        "\n{example demonstrating numeric value substitution}\n",
        "c1 1 3 v 78.56\nc2 3 4 v 11.42\nc3 4 2 v 1.111\nr1 3 4 v 0.0268\nr2 4 2 v 0.03446\n",
        "c2 3 4 {v 11.42}\n",
    };
    const std::string& text = help();
    size_t at = 0;
    for (const char* passage : passages) {
        size_t found = text.find(passage, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order:\n" << passage;
        // Moves on by one character, not by the passage's length: the next passage must start
        // later but may overlap this one, for instance by sharing a newline.
        at = found + 1;
    }
    // The other tests find the samples by the first occurrence of this heading, which works only
    // while it is unique.
    EXPECT_EQ(count_of(text, sample_heading), 1u);
}

// The manual's resource table prints what the expansion rows say, which the
// front end counts against the limits: every element kind has its line, and
// the x prefix costs what a negated element adds.
TEST(Help, ResourceTableIsTheExpansionRows) {
    const std::string& text = help();
    const size_t from = text.find("elem prefix, branch name list, node list, passive edges, active edges\n");
    // Searched from the table heading on, so an earlier mention of the same words cannot end the
    // slice. If the heading is missing, this is npos as well and the assertions stop the test.
    const size_t to = text.find("any s or F param", from);
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    // Names met in the table, for the check in the opposite direction at the end.
    std::set<std::string> listed;
    for (const std::string& line : lines_of(text.substr(from, to - from))) {
        if (line.rfind("elem", 0) == 0) continue;
        // Prefixes, then branches, nodes ("no extra" or "N extra"), passive and active edges.
        const size_t numbers = line.find_first_of("0123456789", 17);
        // The first 17 columns are the name field. The search for the first number starts behind
        // it because the field can hold digits itself, as in "1port".
        std::string prefixes = line.substr(0, 17);
        std::istringstream in(line.substr(numbers));
        int branches = 0, nodes = 0, passive = 0, active = 0;
        std::string word;
        in >> branches >> word;
        // For "5 2 extra 2 3" the word is "2", so nodes becomes 2 and the next read swallows
        // "extra". For "no extra" the count stays 0. Any other word makes std::stoi throw, which
        // fails the test.
        if (word != "no") nodes = std::stoi(word);
        in >> word >> passive >> active;
        // A row for the x prefix states an increase, not a total, and one row speaks for a whole
        // class of elements. It is therefore compared with negated minus plain cost for each
        // catalogue element of that class: two operands for the 1port row, any other number for
        // the other row.
        if (prefixes.rfind("x prefix of ", 0) == 0) {
            const bool one_port = prefixes.find("1port") != std::string::npos;
            for (int i = 0; i < entry_kind_count; ++i) {
                const EntryKind& kind = entry_kinds[i];
                if (kind.role != ENTRY_ELEMENT || (kind.operands == 2) != one_port) continue;
                const ExpansionCost plain = expansion_cost(kind.expansion, false);
                const ExpansionCost negated = expansion_cost(kind.expansion, true);
                EXPECT_EQ(negated.generated_nodes - plain.generated_nodes, nodes) << line;
                EXPECT_EQ(negated.passive_edges - plain.passive_edges, passive) << line;
                EXPECT_EQ(negated.active_edges - plain.active_edges, active) << line;
                // Each edge, passive or active, is one branch, so the increase in branches is the
                // increase in the sum of both. A negated one-port going from 1 passive edge to 3
                // passive and 1 active adds 3 branches.
                EXPECT_EQ(negated.passive_edges + negated.active_edges - plain.passive_edges - plain.active_edges,
                          branches)
                    << line;
            }
            // The name field of an x row holds no element names, so it must not reach the lookup
            // below.
            continue;
        }
        // Turns the comma-separated list into lower-case words split by blanks; the final check
        // compares them with the catalogue's spelling exactly. The cast to unsigned char is needed
        // because std::tolower is undefined for negative values other than EOF.
        for (char& c : prefixes) c = c == ',' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::istringstream names(prefixes);
        for (std::string name; names >> name;) {
            const EntryKind* kind = element_kind_named(name.c_str());
            ASSERT_NE(kind, nullptr) << line;
            listed.insert(name);
            const ExpansionCost cost = expansion_cost(kind->expansion, false);
            EXPECT_EQ(cost.passive_edges + cost.active_edges, branches) << line;
            EXPECT_EQ(cost.generated_nodes, nodes) << line;
            EXPECT_EQ(cost.passive_edges, passive) << line;
            EXPECT_EQ(cost.active_edges, active) << line;
        }
    }
    // The loop above goes from table to catalogue; this one goes back, so an element kind added to
    // the catalogue without a line in the manual fails here.
    for (int i = 0; i < entry_kind_count; ++i)
        if (entry_kinds[i].role == ENTRY_ELEMENT) {
            EXPECT_TRUE(listed.count(entry_kinds[i].name)) << entry_kinds[i].name;
        }
}

TEST(Help, ParameterSummaryHasOneLinePerOrdinaryRow) {
    std::vector<std::string> summary;
    for (const std::string& line : lines_of(help()))
        if (line.find("; topological formula: ") != std::string::npos) summary.push_back(line);
    // In the order the manual must print them. Upper-case A to D carry the suffix 21 and
    // lower-case a to d the suffix 12; the s and F parameters have no line here.
    const char* const names[] = {"g11", "g12", "g21", "g22", "h11", "h12", "h21", "h22", "y11", "y12", "y21", "y22",
                                 "z11", "z12", "z21", "z22", "A21", "B21", "C21", "D21", "a12", "b12", "c12", "d12"};
    // Must be an assertion: the fixed indices below, up to 22, rely on all 24 lines being present.
    ASSERT_EQ(summary.size(), std::size(names));
    for (size_t n = 0; n < summary.size(); ++n)
        EXPECT_EQ(summary[n].substr(0, 6), std::string(" ") + names[n] + " =") << summary[n];
    // Four lines checked whole. A formula without a minus sign has a second blank in its place, so
    // that the formulas line up.
    EXPECT_EQ(summary[0], " g11 = i1/v1 for i2 = 0; topological formula:  V/Wijij");
    EXPECT_EQ(summary[1], " g12 = i1/i2 for v1 = 0; topological formula: -Wklij/Wijij");
    EXPECT_EQ(summary[17], " B21 = v1/-i2 for v2 = 0; topological formula:  Uijkl/Wijkl");
    EXPECT_EQ(summary[22], " c12 = i2/v1 for i1 = 0; topological formula:  V/Wklij");
}

// The terms of use sit between the summary and the references; the references
// take seven lines and are followed by two empty lines.
TEST(Help, NoticeAndReferences) {
    const std::string& text = help();
    size_t summary_end = text.find("Wijij/Wklij\n");
    size_t refs = text.find("\nreferences:\n");
    size_t samples = text.find(sample_heading);
    ASSERT_NE(summary_end, std::string::npos);
    ASSERT_NE(refs, std::string::npos);
    ASSERT_NE(samples, std::string::npos);
    ASSERT_LT(summary_end, refs);
    // 12 is the length of "Wijij/Wklij\n", so the slice starts right after the last summary line.
    // Had the search stopped at an earlier line, the slice would not open with the two empty lines
    // required next.
    std::string notice = text.substr(summary_end + 12, refs - summary_end - 12);
    EXPECT_EQ(notice.rfind("\n\n", 0), 0u);
    // The two leading empty lines count here, so at least three more must follow them.
    EXPECT_GT(lines_of(notice).size(), 4u);
    // 13 is the length of "\nreferences:\n"; the slice runs up to the sample heading.
    std::string references = text.substr(refs + 13, samples - refs - 13);
    std::vector<std::string> ref_lines = lines_of(references);
    // Seven lines of references and the two empty ones, which lines_of keeps because each is
    // closed by its own newline.
    ASSERT_EQ(ref_lines.size(), 9u) << references;
    EXPECT_EQ(ref_lines[7], "");
    EXPECT_EQ(ref_lines[8], "");
    EXPECT_EQ(ref_lines[0].rfind("[1]", 0), 0u);
}

// The thirteen Sallen-Key circuits: each transfer function is followed by its
// netlist, elements in the listed order with the listed nodes.
TEST(Help, SallenKeyCircuits) {
    // One manual entry: its number, the transfer function in its comment, and the node lists of
    // its elements as they are printed.
    struct Circuit {
        int number;
        const char* transfer;
        const char* r1;
        const char* r2;
        const char* c1;
        const char* c2;
        const char* u;
        // Circuits 3 and 7 list their capacitors ahead of their resistors; the netlist is compared
        // as one block, so the order matters.
        bool capacitors_first;
    };
    const Circuit circuits[] = {
        {1, "Vo/Vi = k/(s^2 + d*s +1)\n", "1 4", "4 5", "2 4", "5 3", "2 3 5 3", false},
        {3, "Vo/Vi = k*s^2/(s^2 + d*s +1)\n", "4 2", "5 3", "1 4", "4 5", "2 3 5 3", true},
        {5, "Vo/Vi = k*s/(s^2 + d*s +1)\n", "1 4", "5 3", "4 2", "4 5", "2 3 3 5", false},
        {7, "Vo/Vi = k*s/(s^2 + d*s +1)\n", "4 2", "4 5", "1 4", "5 3", "2 3 3 5", true},
        {10, "Vo/Vi = k*(s + b)/(s^2 + d*s +1)\n", "2 4", "1 5", "4 3", "5 4", "2 3 5 3", false},
        {11, "Vo/Vi = k*(s + b)/(s^2 + d*s +1)\n", "1 5", "2 4", "5 3", "4 5", "2 3 5 3", false},
        {12, "Vo/Vi = k*(s + b)/(s^2 + d*s +1)\n", "1 4", "1 5", "2 4", "4 5", "2 3 3 5", false},
        {13, "Vo/Vi = k*s*(s + b)/(s^2 + d*s +1)\n", "3 4", "4 5", "2 4", "1 5", "2 3 5 3", false},
        {14, "Vo/Vi = k*s*(s + b)/(s^2 + d*s +1)\n", "5 3", "2 4", "1 5", "4 5", "2 3 5 3", false},
        {15, "Vo/Vi = k*s*(s + b)/(s^2 + d*s +1)\n", "2 4", "4 5", "1 4", "1 5", "2 3 3 5", false},
        {16, "Vo/Vi = k*(s^2 + b*s +1)/(s^2 + d*s +1)\n", "2 4", "1 5", "1 4", "4 5", "2 3 5 3", false},
        {17, "Vo/Vi = k*(s^2 + b*s +1)/(s^2 + d*s +1)\n", "1 4", "4 5", "2 4", "1 5", "2 3 5 3", false},
    };
    const std::string& text = help();
    size_t at = text.find(sample_heading);
    ASSERT_NE(at, std::string::npos);
    for (const Circuit& c : circuits) {
        std::string resistors = std::string("r1 ") + c.r1 + "\nr2 " + c.r2 + "\n";
        std::string capacitors = std::string("c1 ") + c.c1 + "\nc2 " + c.c2 + "\n";
        // Circuit 1 gives "r1 1 4", "r2 4 5", "c1 2 4", "c2 5 3", "U 2 3 5 3", then the port, the
        // request for g21 and the end entry, each on its own line.
        std::string netlist = (c.capacitors_first ? capacitors + resistors : resistors + capacitors) + "U " + c.u +
                              "\nf 1 3 2 3\np g21\nend\n";
        // The colon keeps circuit 1 from matching circuit 10. Starting at the previous netlist
        // also makes the circuits appear in the order of the array.
        size_t comment = text.find("{circuit " + std::to_string(c.number) + ":", at);
        ASSERT_NE(comment, std::string::npos) << "circuit " << c.number;
        // Several circuits share a transfer function, so the search starts at this circuit's
        // comment. If it is missing, npos is the largest value and the comparison with body fails.
        size_t transfer = text.find(c.transfer, comment);
        size_t body = text.find(netlist, comment);
        ASSERT_NE(body, std::string::npos) << "circuit " << c.number << ":\n" << netlist;
        EXPECT_LT(transfer, body) << "circuit " << c.number;
        // The first end entry after the comment must be the one closing this netlist, 4 being the
        // length of "end\n". That rules out a match that really belongs to a later circuit.
        EXPECT_EQ(text.find("end\n", comment) + 4, body + netlist.size()) << "circuit " << c.number;
        at = body;
    }
    // Checked apart from the array because it has four resistor and four capacitor lines, all
    // named r1 or c1, which the struct cannot hold. The doubled lines are two equal elements in
    // parallel.
    size_t twin_tee = text.find("{circuit 18:", at);
    ASSERT_NE(twin_tee, std::string::npos);
    EXPECT_NE(text.find("Vo/Vi = k*(s^2 +1)/(s^2 + d*s +1)\n", twin_tee), std::string::npos);
    EXPECT_NE(text.find("r1 1 4\nr1 4 5\nr1 6 2\nr1 6 2\nc1 1 6\nc1 6 5\nc1 4 2\nc1 4 2\n"
                        "U 2 3 5 3\nf 1 3 2 3\np g21\nend\n",
                        twin_tee),
              std::string::npos);
}

// Every sample netlist, cut out of the manual and fed back to the program
// alone, must be read to its end entry without a reader message: the program
// then opens the next netlist, whose "input data" heading it prints.
TEST(Help, SampleNetlistsReadBackAsInput) {
    const std::string& text = help();
    size_t start = text.find(sample_heading);
    ASSERT_NE(start, std::string::npos);
    std::vector<std::string> netlists;
    std::string current;
    // Starts behind the heading, which is not netlist input. Comments between the samples stay in
    // front of the netlist that follows them, so the reader has to get through those too.
    for (const std::string& line : lines_of(text.substr(start + std::char_traits<char>::length(sample_heading)))) {
        current += line + "\n";
        // Only a line that is exactly "end" closes a netlist; the word inside a comment line does
        // not.
        if (line == "end") {
            netlists.push_back(current);
            current.clear();
        }
    }
    // Blanks and newlines may follow the last netlist; anything else would be text that never
    // reaches the program.
    EXPECT_EQ(current.find_first_not_of(" \n"), std::string::npos) << "text after the last end entry";
    // 13 Sallen-Key, 3 equivalences, 4 gyrators, 6 op-amp models, 3 numeric variants.
    EXPECT_EQ(netlists.size(), 29u);
    // Fragments of the reader's messages, without the names or numbers that vary. The last one
    // catches the manual itself being printed in answer to the input.
    const char* const reader_errors[] = {
        "unrecognized element prefix",
        "please provide a port node",
        "does not match",
        "exceeds limit",
        "more than one port indicator",
        "truncated",
        "must be less than 1000",
        "proper usage",
        "\n\nhelp:\n",
    };
    for (const std::string& netlist : netlists) {
        // A separate process for each netlist, so nothing read from one sample can affect the
        // next.
        std::string output = run_program(netlist);
        for (const char* error : reader_errors)
            EXPECT_EQ(output.find(error), std::string::npos) << error << " for\n" << netlist << output;
        // One heading for the sample and one for the empty netlist opened after it. A count of 1
        // would mean that the end entry was not recognised.
        EXPECT_EQ(count_of(output, "\ninput data:\n"), 2u) << netlist << output;
        // The tail of the elapsed-time line, which shows that the run got to its finish.
        EXPECT_NE(output.find("sec.}\n"), std::string::npos) << netlist << output;
    }
}

}  // namespace
