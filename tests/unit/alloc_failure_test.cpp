// Whole runs with their allocations failing in turn: every failure is reported as specified, the run goes on, nothing stays allocated.
//
// For every netlist the allocations of a complete run are counted first; then
// the run is repeated once for every allocation, in two ways: only that one
// allocation fails (a passing shortage), or that one and every later one fail
// (memory is gone for good). The output of each run is read back into the
// failure reports and the results it holds and compared with the output of
// the run without failure.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "core/memory.h"
#include "driver/filter_run.h"
#include "input/netlist_reader.h"
#include "terms/term_record.h"
#include "input/lexer.h"

namespace {

// ---- running the program in this process -------------------------------

struct Run {
    int status;
    std::string output;  // elapsed time masked
};

Run run_whole(const std::string& input) {
    std::fflush(stdout);
    FILE* file = std::tmpfile();
    int saved = dup(1);
    dup2(fileno(file), 1);
    lex_set_source(input.data(), input.size());
    Run r;
    r.status = kelvane_run();
    lex_set_source(nullptr, 0);
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::rewind(file);
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file)) > 0) r.output.append(buf, n);
    std::fclose(file);
    size_t at = r.output.rfind("{elapsed time: ");
    if (at != std::string::npos) {
        size_t slash = r.output.find('/', at);
        if (slash != std::string::npos) r.output.replace(at, slash - at, "{elapsed time: N");
    }
    return r;
}

// Allocations of one complete run, none failing.
long count_allocations(const std::string& input) {
    alloc_hook_arm(LONG_MAX, false);
    run_whole(input);
    long count = alloc_hook.count;
    alloc_hook_arm(0, false);
    return count;
}

bool records_released() {
    for (const TermRecord& r : term_records)
        if (r.termlist || r.termvalue || r.poly) return false;
    return true;
}

// ---- reading an output back ---------------------------------------------

const std::string resize_failed = "resize failed for insufficient memory";
const std::string buffer_skipped =
    "insufficient memory to buffer common trees; remainder of function evaluation skipped";
const std::string combining_failed = "insufficient memory for combining admittance terms";
const std::string processing_failed = "insufficient memory to complete processing";
const std::string cant_allocate = "can't allocate space for ";

// What a formula evaluation or a parameter reports.
enum ItemKind {
    TEXT,             // any other line: echo, banner, trace, elapsed time
    RESULT,           // a parameter printed in full
    COPY_FAILED,      // header, then "can't allocate space for ..."
    PROCESS_FAILED,   // header, resize failure, empty framing
    ALLOC_FAILED,     // a formula's buffers could not be allocated
    STORE_FAILED,     // a formula's buffers could not grow
};

struct Item {
    ItemKind kind;
    std::string header;  // parameter header line, for results and parameter failures
    std::string text;    // the item's lines as printed
};

std::vector<std::string> split_lines(const std::string& s) {
    std::vector<std::string> lines;
    size_t from = 0;
    while (from < s.size()) {
        size_t nl = s.find('\n', from);
        if (nl == std::string::npos) nl = s.size();
        lines.push_back(s.substr(from, nl - from));
        from = nl + 1;
    }
    return lines;
}

bool starts_with(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

bool mentions_failure(const std::string& line) {
    return line.find("insufficient memory") != std::string::npos || line.find("resize failed") != std::string::npos ||
           line.find("can't allocate") != std::string::npos;
}

// Lines i.. equal the given sequence.
bool lines_match(const std::vector<std::string>& lines, size_t i, const std::vector<std::string>& want) {
    if (i + want.size() > lines.size()) return false;
    for (size_t k = 0; k < want.size(); ++k)
        if (lines[i + k] != want[k]) return false;
    return true;
}

// Splits an output into items. A failure message in any other place or form
// than the ones the program specifies makes `stray` non-empty.
std::vector<Item> read_items(const std::string& output, std::string& stray) {
    std::vector<std::string> lines = split_lines(output);
    const std::vector<std::string> empty_framing = {processing_failed, "", " Numerator:", "", " Denominator:", "",
                                                    " End:", ""};
    std::vector<Item> items;
    size_t i = 0;
    while (i < lines.size()) {
        const std::string& line = lines[i];
        if (line == " Function:" && i + 2 < lines.size()) {
            Item it{RESULT, lines[i + 1], ""};
            size_t body = i + 2;
            size_t end = body;
            if (starts_with(lines[body], cant_allocate)) {
                it.kind = COPY_FAILED;
                end = body + 1;
            } else if (lines[body] == resize_failed && lines_match(lines, body + 1, empty_framing)) {
                it.kind = PROCESS_FAILED;
                end = body + 1 + empty_framing.size();
            } else {
                while (end < lines.size() && lines[end] != " End:") ++end;
                end = end + 2 <= lines.size() ? end + 2 : lines.size();  // " End:" and its empty line
            }
            for (size_t k = i; k < end; ++k) it.text += lines[k] + "\n";
            if (it.kind == COPY_FAILED) {
                std::string what = lines[body].substr(cant_allocate.size());
                if (what != "termlist" && what != "termvalue" && what != "poly") stray += lines[body] + "\n";
            }
            for (size_t k = body; k < end && it.kind == RESULT; ++k)
                if (mentions_failure(lines[k])) stray += lines[k] + "\n";
            items.push_back(it);
            i = end;
        } else if (line == resize_failed && i + 4 < lines.size() && lines[i + 1] == combining_failed &&
                   starts_with(lines[i + 2], "raw i-trees  evaluated:") &&
                   starts_with(lines[i + 3], "qualified common trees:") && lines[i + 4] == buffer_skipped) {
            items.push_back({STORE_FAILED, "", ""});
            i += 5;
        } else if (line == buffer_skipped) {
            items.push_back({ALLOC_FAILED, "", ""});
            ++i;
        } else {
            if (mentions_failure(line)) stray += line + "\n";
            items.push_back({TEXT, "", line + "\n"});
            ++i;
        }
    }
    return items;
}

bool is_failure(ItemKind k) { return k != TEXT && k != RESULT; }

// Everything but the parameters and the failure reports, in order.
std::string text_of(const std::vector<Item>& items) {
    std::string s;
    for (const Item& it : items)
        if (it.kind == TEXT) s += it.text;
    return s;
}

// How often each failure form was met, over all runs of a test.
struct Tally {
    int quiet = 0;          // runs whose output equals the run without failure
    int kind[6] = {};
    int copy_what[3] = {};  // termlist, termvalue, poly
};

// The items of each netlist: a netlist's output begins with "input data:".
std::vector<std::vector<Item>> by_netlist(const std::vector<Item>& items) {
    std::vector<std::vector<Item>> netlists(1);
    for (const Item& it : items) {
        if (it.kind == TEXT && it.text == "input data:\n") netlists.emplace_back();
        netlists.back().push_back(it);
    }
    return netlists;
}

// Checks the parameters of a failed run against those of the run without
// failure, netlist by netlist: they appear in the same order, each printed in
// full exactly as there or replaced by its failure report; a parameter may be
// missing only after a formula of its netlist could not be evaluated.
// Returns "" or what is wrong.
std::string compare_results(const std::vector<Item>& base_items, const std::vector<Item>& failed_items) {
    std::vector<std::vector<Item>> base_lists = by_netlist(base_items);
    std::vector<std::vector<Item>> failed_lists = by_netlist(failed_items);
    if (base_lists.size() != failed_lists.size()) return "another number of netlists";
    for (size_t n = 0; n < base_lists.size(); ++n) {
        const std::vector<Item>& base = base_lists[n];
        size_t b = 0;
        bool formula_lost = false;
        for (const Item& it : failed_lists[n]) {
            if (it.kind == ALLOC_FAILED || it.kind == STORE_FAILED) formula_lost = true;
            if (it.kind != RESULT && it.kind != COPY_FAILED && it.kind != PROCESS_FAILED) continue;
            while (b < base.size() && (base[b].kind != RESULT || base[b].header != it.header)) {
                if (base[b].kind == RESULT && !formula_lost) return "parameter missing: " + base[b].header;
                ++b;
            }
            if (b == base.size()) return "parameter not in the run without failure: " + it.header;
            if (it.kind == RESULT && it.text != base[b].text)
                return "result differs:\n" + it.text + "instead of\n" + base[b].text;
            ++b;
        }
        for (; b < base.size(); ++b)
            if (base[b].kind == RESULT && !formula_lost) return "parameter missing at the end: " + base[b].header;
    }
    return "";
}

void tally(Tally& t, const std::vector<Item>& items) {
    for (const Item& it : items) {
        ++t.kind[it.kind];
        if (it.kind == COPY_FAILED) {
            std::string what = it.text.substr(it.text.find(cant_allocate) + cant_allocate.size());
            t.copy_what[starts_with(what, "termlist") ? 0 : starts_with(what, "termvalue") ? 1 : 2]++;
        }
    }
}

// Runs the input with allocation n failing (and, when `for_good`, every later
// one), checks the run and adds what it printed to the tally.
void check_failure_at(const std::string& input, const std::string& base_output, long n, bool for_good, Tally& t) {
    SCOPED_TRACE((for_good ? "allocations from " : "allocation ") + std::to_string(n) + " failing");
    alloc_hook_arm(n, for_good);
    Run r = run_whole(input);
    alloc_hook_arm(0, false);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(records_released()) << "term buffers left allocated";

    std::string stray;
    std::vector<Item> base = read_items(base_output, stray);
    std::vector<Item> items = read_items(r.output, stray);
    ASSERT_EQ(stray, "") << "failure messages outside their specified forms:\n" << r.output;
    // The echo, every netlist and the elapsed time: the run went on to its end.
    ASSERT_EQ(text_of(items), text_of(base)) << r.output;
    std::string why = compare_results(base, items);
    ASSERT_EQ(why, "") << r.output;

    int failures = 0;
    size_t first = items.size();
    for (size_t k = 0; k < items.size(); ++k)
        if (is_failure(items[k].kind)) {
            ++failures;
            if (first == items.size()) first = k;
        }
    if (!for_good) {
        // One missing block is made up by a smaller growth step, and a
        // formula that could not be had is evaluated again by a later
        // parameter that needs it: at most one report, never a growth failure.
        EXPECT_LE(failures, 1) << r.output;
        for (const Item& it : items) {
            EXPECT_NE(it.kind, STORE_FAILED) << r.output;
            EXPECT_NE(it.kind, PROCESS_FAILED) << r.output;
        }
        if (failures == 0) {
            EXPECT_EQ(r.output, base_output);
        }
    } else if (first < items.size()) {
        // From the first report on nothing can be allocated: every later
        // formula fails at its first buffer and every later parameter at its
        // first copy; a growth failure or a later buffer can only come first.
        for (size_t k = first + 1; k < items.size(); ++k) {
            const Item& it = items[k];
            EXPECT_NE(it.kind, RESULT) << "a parameter printed after memory ran out\n" << r.output;
            EXPECT_NE(it.kind, STORE_FAILED) << r.output;
            EXPECT_NE(it.kind, PROCESS_FAILED) << r.output;
            if (it.kind == COPY_FAILED) {
                EXPECT_NE(it.text.find(cant_allocate + "termlist\n"), std::string::npos) << r.output;
            }
        }
    } else {
        // Only a compaction was refused, which is not reported.
        EXPECT_EQ(r.output, base_output);
    }
    if (failures == 0) ++t.quiet;
    tally(t, items);
}

// Every allocation of a run of the input, failing in turn both ways.
Tally fail_each_allocation(const std::string& input) {
    for (TermRecord& r : term_records) r = TermRecord{};
    alloc_hook_arm(0, false);
    Run base = run_whole(input);
    EXPECT_EQ(base.status, 0);
    EXPECT_TRUE(records_released());
    std::string stray;
    read_items(base.output, stray);
    EXPECT_EQ(stray, "") << base.output;
    long count = count_allocations(input);
    EXPECT_GT(count, 0);
    Tally t;
    for (long n = 1; n <= count && !testing::Test::HasFatalFailure(); ++n) {
        check_failure_at(input, base.output, n, false, t);
        check_failure_at(input, base.output, n, true, t);
    }
    return t;
}

// The T network with one element of each kind and y12, the ratio of a
// 2-tree formula (Wklij) and a 3-tree formula (Uijkl).
const char* const ordinary = "r1 1 3 l2 3 2 c3 3 0 f 1 0 2 0\np y12\nend\n";

// Reactive normalizing networks at both ports, one of them a mutual
// inductance: the conjugation adds converters and reverses edges. A second
// netlist follows, to show that the run goes on after the first one's failures.
const char* const scattering_networks =
    "r1 1 2 l1 2 0 c1 1 0 f 1 0 2 0\n"
    "c01 7 18 r01 7 18 n1 7 18\n"
    "m02 11 5 11 5 r02 11 5 n2 11 5\n"
    "p s21\nend\n"
    "r1 1 0 f 1 0 1 0 p z11\nend\n";

// n links between nodes 0, 1, ..., n, each of k conductances g and k
// capacitors c in parallel: (2k)^n spanning trees, every one a distinct term,
// filed by the number of capacitors it holds.
std::string bundles(int links, int k) {
    std::string s;
    int n = 0;
    for (int link = 0; link < links; ++link)
        for (const char* letter : {"g", "c"})
            for (int e = 0; e < k; ++e)
                s += letter + std::to_string(++n) + " " + std::to_string(link) + " " + std::to_string(link + 1) + "\n";
    return s;
}

// 18^3 = 5832 trees for V: the term list grows past its first 5762 entries
// (both of its buffers) and the largest column, 2187 terms with one
// capacitor, past its 134 rows several times; z11's numerator Wijij has 18^2
// terms. Trace bit 2048 keeps the printed polynomials short; the copies,
// the unit correction and the cancellation still run.
std::string growing_term_list() { return bundles(3, 9) + "f 0 1 0 1\np z11 t 2048\nend\n"; }

// 4^3 = 64 trees of three inductors each: unit correction moves every term
// of V from power 3 to power 9 and so grows the poly buffer of the copy,
// which compaction has trimmed to the 64 rows in use.
std::string growing_groups() {
    std::string s;
    for (int e = 0; e < 12; ++e) s.append("l").append(std::to_string(e + 1)).append(" ").append(std::to_string(e / 4)).append(" ").append(std::to_string(e / 4 + 1)).append("\n");
    return s + "f 0 1 0 1\np z11\nend\n";
}

TEST(AllocationFailure, OrdinaryParameter) {
    Tally t = fail_each_allocation(ordinary);
    // Both ways reach the failure of a formula's buffers and of each copy.
    EXPECT_GT(t.kind[ALLOC_FAILED], 0);
    EXPECT_GT(t.copy_what[0], 0);
    EXPECT_GT(t.copy_what[1], 0);
    EXPECT_GT(t.copy_what[2], 0);
    EXPECT_GT(t.quiet, 0);  // refused compactions
}

TEST(AllocationFailure, ConjugatedNormalizingNetworks) {
    Tally t = fail_each_allocation(scattering_networks);
    EXPECT_GT(t.kind[ALLOC_FAILED], 0);
    EXPECT_GT(t.kind[COPY_FAILED], 0);
}

TEST(AllocationFailure, GrowthOfTheTermStore) {
    Tally t = fail_each_allocation(growing_term_list());
    EXPECT_GT(t.kind[STORE_FAILED], 0);  // growth that cannot be had at all
    EXPECT_GT(t.kind[ALLOC_FAILED], 0);
    EXPECT_GT(t.kind[COPY_FAILED], 0);
}

TEST(AllocationFailure, GrowthInUnitCorrection) {
    Tally t = fail_each_allocation(growing_groups());
    EXPECT_GT(t.kind[PROCESS_FAILED], 0);  // growth that cannot be had at all
    EXPECT_GT(t.kind[ALLOC_FAILED], 0);
}

}  // namespace
