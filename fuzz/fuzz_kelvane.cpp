// Coverage-guided fuzz target: one whole run of the program (reader, analysis, printing) per input, output discarded.
//
// Every input starts from the state a fresh process has: the lexer reads the
// input bytes from the start with its current character NUL, the netlist
// counter is 0, and every other table is reset or rebuilt by the run itself
// (netlist tables and reader state at each netlist, maps, graphs and
// enumeration state at each analysis, term records allocated and released
// within the pass). The loop below is the run driver's own loop with one
// addition: a netlist that would take long to analyse is read and closed but
// not analysed, so that every execution stays fast. Two costs are bounded:
// tree enumeration, which is exponential in the size of the network, and the
// work per parameter printed, each of which copies the term buffers of its
// two formulas (a formula record holds room for thousands of terms until it
// is compacted, and one without terms keeps it).
// Every path of the analysis and the printer is reached by small networks
// with a few requested parameters; the large netlists still exercise the
// reader and its limits.
//
// An input may also run short of memory: when its first byte is 0xff (which
// no netlist needs), the next byte n (1..255) makes the n-th allocation of
// the run fail, and when the third byte is odd every later one too; the
// netlist text follows these three bytes.
//
// An input whose first byte (after those three) is 0xfe is a SPICE deck for
// the front end: it is read, flattened and resolved into the element-level
// circuit, checked and loaded into the netlist tables, and analysed under
// the same bounds; native netlists also go through the front end's scan of
// the text, which must never refuse what it then hands to the reader.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/passes.h"
#include "cli/load.h"
#include "cli/options.h"
#include "core/catalogue.h"
#include "core/memory.h"
#include "core/netlist.h"
#include "core/out.h"
#include "engine/circuit_tables.h"
#include "engine/regions.h"
#include "input/lexer.h"
#include "input/netlist_reader.h"
#include "readers/native.h"
#include "readers/spice.h"
#include "tests/unit/netlist_tables.h"

namespace {

// Longest input tried: enough for a netlist at the one-port limit (89
// elements of six bytes) and a few more entries.
constexpr size_t MAX_INPUT_BYTES = 1024;

// Most search steps allowed for one netlist, as bounded below.
constexpr uint64_t MAX_SEARCH = 20000;

// Most parameters printed for one netlist, and most netlists analysed in one input.
constexpr int MAX_REQUESTED = 8;
constexpr int MAX_ANALYSED = 2;

uint64_t saturating_add(uint64_t a, uint64_t b) { return a + b < a ? UINT64_MAX : a + b; }

// Sum of C(free, k) for k = 0 .. most, saturating at MAX_SEARCH.
uint64_t subsets_up_to(int free_edges, int most) {
    uint64_t sum = 0;
    uint64_t term = 1;  // C(free, k)
    for (int k = 0; k <= most && k <= free_edges; ++k) {
        sum = saturating_add(sum, term);
        if (sum >= MAX_SEARCH) return sum;
        term = term * static_cast<uint64_t>(free_edges - k) / static_cast<uint64_t>(k + 1);
    }
    return sum;
}

// Upper bound on the decisions Minty's search can make on a graph of `edges`
// edges, `free_edges` of which may be left out (op amps and port edges never
// are), on `nodes` nodes (at least `fewest_nodes`): a search path holds at
// most nodes - 1 edges, and deletes at most edges - (nodes - 1) of them.
uint64_t search_bound(int free_edges, int edges, int nodes, int fewest_nodes) {
    uint64_t kept = subsets_up_to(free_edges, nodes - 1);
    uint64_t deleted = subsets_up_to(free_edges, edges - (fewest_nodes - 1));
    return kept < deleted ? kept : deleted;
}

bool is_opamp(int branch) { return net.name[branch][0] == 'o' || net.name[branch][0] == 'O'; }

bool scattering_requested() {
    for (int r = 0; r < CATALOGUE_ROWS; ++r)
        if (net.requested[r] && is_scattering_row(catalogue[r])) return true;
    return false;
}

int requested_count() {
    int n = 0;
    for (int r = 0; r < CATALOGUE_ROWS; ++r) n += net.requested[r] != 0;
    return n;
}

// Whether every formula of the netlist, in both passes, stays within the
// search budget. A formula graph adds the x edge and up to two port edges.
// The scattering pass adds four op amps, six unit conductances and two
// reference elements (or an op amp in place of each reference element for a
// port with a normalizing network) on up to eight new nodes, and the
// conjugation an op amp, two unit conductances and two nodes for every
// capacitor and inductor of the normalizing networks.
bool quick_to_analyse() {
    if (requested_count() > MAX_REQUESTED) return false;
    int free_edges = 0;
    int forced = 0;
    int reactive = 0;
    for (int p = 2; p <= net.passive_count; ++p) {
        ++free_edges;
        char c = net.name[net.passive[p].branch][0];
        if (c == 'c' || c == 'C' || c == 'l' || c == 'L') ++reactive;
    }
    for (int a = 1; a <= net.active_count; ++a) {
        if (is_opamp(net.active[a].branch))
            ++forced;
        else
            ++free_edges;
    }
    // The ordinary pass leaves the normalizing networks out, nodes included.
    const int nodes = net.node_count;
    bool networks = false;
    for (int n : net.norm_node) networks |= n != 0;
    if (search_bound(free_edges, free_edges + forced + 3, nodes, networks ? 2 : nodes) >= MAX_SEARCH) return false;
    if (!scattering_requested()) return true;
    const int scattering_free = free_edges + 8 + 2 * reactive;
    const int scattering_forced = forced + 6 + reactive;
    return search_bound(scattering_free, scattering_free + scattering_forced + 3, nodes + 8 + 2 * reactive, nodes + 6) <
           MAX_SEARCH;
}

// A SPICE deck through the front end: reader, translation, checks and, when
// small, the analysis.
void fuzz_spice(const std::string& deck) {
    PortOption ports[2] = {{false, "", ""}, {false, "", ""}};
    Circuit circuit;
    std::vector<Diagnostic> diagnostics;
    if (!spice_read("fuzz.cir", deck, ports, &circuit, &diagnostics)) return;
    FrontendOptions o{};
    o.format = "text";
    LoadedCircuit loaded;
    if (!load_circuit(circuit, o, &loaded, &diagnostics)) return;
    EngineRequest request;
    request.reference_given = loaded.reference_mode >= 0;
    request.reference_mode = loaded.reference_mode;
    load_circuit_tables(loaded.circuit, request);
    join_isolated_regions();
    spanning_tree_count();
    if (quick_to_analyse()) analyse_netlist();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The output is still formatted, only thrown away.
    if (!std::freopen("/dev/null", "w", stdout)) return 1;
    // The front end's messages and traces go nowhere either.
    for (FILE*& f : channels.sink) f = stdout;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > MAX_INPUT_BYTES) return -1;  // not worth keeping in the corpus
    const bool short_of_memory = size >= 3 && data[0] == 0xff && data[1] != 0;
    if (short_of_memory) {
        alloc_hook_arm(data[1], (data[2] & 1) != 0);
        data += 3;
        size -= 3;
    }
    if (size >= 1 && data[0] == 0xfe) {
        fuzz_spice(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
        alloc_hook_arm(0, false);
        return 0;
    }
    {
        // The front end reads every native input too: what its scan lets
        // through must fill the tables exactly as the reader fills them from
        // the netlist's text.
        std::string text(reinterpret_cast<const char*>(data), size);
        for (NativeNetlist& n : native_scan("fuzz.in", text, NativeAdditions{})) {
            if (n.failed || n.help) continue;
            if (!scanned_versus_read(n, text).empty()) __builtin_trap();
        }
    }
    lex_set_source(reinterpret_cast<const char*>(data), size);
    std::printf("{program file name kelvane}\n");
    net.netlist_counter = 0;
    int analysed = 0;
    while (read_netlist() == 0)
        if (analysed < MAX_ANALYSED && quick_to_analyse()) {
            ++analysed;
            analyse_netlist();
        }
    std::printf("{elapsed time: %d/%d sec.}\n", 0, 1000);
    lex_set_source(nullptr, 0);
    alloc_hook_arm(0, false);
    return 0;
}
