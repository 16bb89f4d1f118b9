// Minty's enumeration of the i-graph's spanning trees, and the product that
// turns each qualified common tree into a stored term.
#include "topology/enumeration.h"

#include <cstdio>

#include "analysis/branch_maps.h"
#include "analysis/driver.h"
#include "core/term_record.h"
#include "core/trace.h"
#include "topology/qualification.h"
#include "topology/term_store.h"

Enumeration enumeration;

// Edge kinds that are forced into every tree: op amps and port edges.
constexpr int FORCED_KINDS = FMAP_OPAMP | FMAP_PORT | FMAP_PORT2;

static const char* form_order(int form) { return form == 2 ? "2" : form == 0 ? "1" : "3"; }

// Graph pair listing of the formula (trace bits 2, 8, 16, 32, 128).
static void print_graph_pair(int edges, int form) {
    std::printf("i d0[i] dmap[i] fmap[d0[i]] dpowermap[i] powermap[d0[i]] dbranchmap[i] branchmap[d0[i]]\n");
    for (int i = 1; i <= edges; ++i) {
        int b = graph.d0[i];
        std::printf("%2d %2d %2d %2d %2d %2d %2d %2d\n", i, b, graph.dmap[i], maps.fmap[b], graph.dpowermap[i],
                    maps.powermap[b], graph.dbranchmap[i], maps.branchmap[b]);
    }
    std::printf("only %s-trees are accepted\n", form_order(form));
    std::printf("i-graph to generate i-trees:\nname:edge#,nameindex,node1,#node2#\n");
    for (int i = 1; i <= edges; ++i)
        std::printf("%5s: d0[%3d]=%3d, d1=%3d, d2=%3d\n", net.name[graph.d0[i]], i, graph.d0[i], graph.igraph.d1[i],
                    graph.igraph.d2[i]);
    std::printf("\n");
    std::printf("\n");
    std::printf("v-graph to check i-trees:\nname:edge#,nameindex,node1,#node2#\n");
    for (int i = 1; i <= edges; ++i)
        std::printf("%5s: d0[%3d]=%3d, d1=%3d, d2=%3d\n", net.name[graph.d0[i]], i, graph.d0[i], graph.vgraph.d1[i],
                    graph.vgraph.d2[i]);
    std::printf("\n");
    for (int n = 0; n < 1024; ++n) std::printf(" ");
    std::printf("\n");
}

int product(int minty_nodes, int edges, int actual_nodes, int form, int topofun) {
    Enumeration& en = enumeration;
    if (traced(TRACE_FORMULA_HEADER))
        std::printf("product:: minty_nodes:%d, edges:%d, actual_nodes:%d, form:%d, topofun:%d\n", minty_nodes, edges,
                    actual_nodes, form, topofun);
    enumeration_start(minty_nodes, edges, form);
    if (traced(TRACE_GRAPH_LISTING)) print_graph_pair(edges, form);

    TermRecord& rec = term_records[topofun];
    int accepted[EDGE_CAP];
    next_common_tree();
    while (en.state == GEN_RUNNING) {
        ++en.qualified_count;
        int sign = tree_sign();
        // The x edge, port edges, op amps and unit elements carry no factor.
        int reactive = 0;
        int count = 0;
        for (int p = 0; p < en.tree_count; ++p) {
            int e = en.tree[p];
            reactive += graph.dpowermap[e];
            if (graph.dmap[e] == 0) accepted[count++] = e;
        }
        if (traced(RAW_TREES)) {
            std::printf(" accepted tree edges:");
            for (int p = 0; p < count; ++p)
                std::printf("%3d,%3d(%s) ", accepted[p], graph.d0[accepted[p]], net.name[graph.d0[accepted[p]]]);
            std::printf("\n");
        }
        if (store_term(sign, reactive, count, accepted, rec) != 0) {
            free_term_record(rec);
            analysis.formula_evaluated[topofun] = 0;
            std::printf("insufficient memory for combining admittance terms\n");
            std::printf("raw i-trees  evaluated:%9d\n", en.raw_count);
            std::printf("qualified common trees:%9d\n", en.qualified_count);
            return 1;
        }
        next_common_tree();
    }
    if (traced(PRINT_STATS)) {
        std::printf("raw i-trees  evaluated:%9d\n", en.raw_count);
        std::printf("qualified common trees:%9d\n", en.qualified_count);
    }
    return 0;
}

void enumeration_start(int minty_nodes, int edges, int form) {
    Enumeration& en = enumeration;
    en.state = GEN_START;
    en.minty_nodes = minty_nodes;
    en.edges = edges;
    en.form = form;
    en.qualified_count = 0;
    en.raw_count = 0;
    en.depth = 0;
    en.tree_count = 0;
}

// Search steps of the generator; each names the place the search goes next.
enum Step { SCAN, BRANCH, INCLUDE, FOUND, BACKTRACK };

void next_common_tree() {
    Enumeration& en = enumeration;
    SearchState& s = en.search;
    const int nodes = en.minty_nodes;
    const int edges = en.edges;
    Step step;
    if (en.state == GEN_START) {
        en.state = GEN_RUNNING;
        for (int e = 1; e <= edges; ++e) s.status[e] = EDGE_UNDECIDED;
        for (int n = 1; n <= nodes; ++n) s.label[n] = 0;
        s.next_label = 1;
        s.cursor = 1;
        s.alive = edges;
        s.intree = 0;
        en.depth = 0;
        en.raw_count = 0;
        step = SCAN;
    } else if (en.state == GEN_RUNNING) {
        step = BACKTRACK;
    } else {
        en.state = GEN_EXHAUSTED;
        return;
    }

    int e = 0;
    for (;;) {
        switch (step) {
        case SCAN:
            // The lowest undecided edge; op amps and port edges are never deleted.
            if (s.cursor > edges) {
                step = BACKTRACK;
                break;
            }
            e = s.cursor++;
            step = (graph.dmap[e] & FORCED_KINDS) ? INCLUDE : BRANCH;
            break;

        case BRANCH:
            // Save the alternative that deletes e, but only while the edges
            // left can still span the graph.
            if (s.alive - 1 >= nodes - 1) {
                if (en.depth >= STACK_CAP) {  // cannot happen for a graph within NODE_CAP nodes
                    std::printf("tree enumeration stack exhausted; remaining trees skipped\n");
                    en.state = GEN_EXHAUSTED;
                    return;
                }
                SearchState& alt = en.saved[en.depth++];
                alt = s;
                alt.status[e] = EDGE_DELETED;
                --alt.alive;
            }
            step = INCLUDE;
            break;

        case INCLUDE: {
            s.status[e] = EDGE_IN_TREE;
            ++s.intree;
            int a = graph.igraph.d1[e];
            int b = graph.igraph.d2[e];
            int la = s.label[a];
            int lb = s.label[b];
            if (a == b) {
                // A self-loop can never be a tree edge.
                step = BACKTRACK;
            } else if (la == 0 && lb == 0) {
                // A new component; it cannot complete the tree.
                s.label[a] = s.label[b] = s.next_label++;
                step = SCAN;
            } else if (la == 0 || lb == 0) {
                s.label[la == 0 ? a : b] = la == 0 ? lb : la;
                step = s.intree == nodes - 1 ? FOUND : SCAN;
            } else if (la == lb) {
                step = BACKTRACK;
            } else {
                // Merge the two components and keep the labels dense.
                int lo = la < lb ? la : lb;
                int hi = la < lb ? lb : la;
                for (int n = 1; n <= nodes; ++n) {
                    if (s.label[n] > hi)
                        --s.label[n];
                    else if (s.label[n] == hi)
                        s.label[n] = lo;
                }
                --s.next_label;
                step = s.intree == nodes - 1 ? FOUND : SCAN;
            }
            break;
        }

        case FOUND:
            ++en.raw_count;
            en.tree_count = 0;
            for (int t = 2; t < s.cursor; ++t)
                if (s.status[t] == EDGE_IN_TREE) en.tree[en.tree_count++] = t;
            if (qualify_tree(en.raw_count)) return;
            step = BACKTRACK;
            break;

        case BACKTRACK:
            // State 0 (the x edge deleted) spans nothing and is never resumed.
            if (en.depth <= 1) {
                en.state = GEN_EXHAUSTED;
                return;
            }
            s = en.saved[--en.depth];
            step = SCAN;
            break;
        }
    }
}
