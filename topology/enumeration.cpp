// Minty's enumeration of the i-graph's spanning trees, and the product that
// turns each qualified common tree into a stored term.
#include "topology/enumeration.h"

#include <cstdio>

#include "core/branch_maps.h"
#include "core/out.h"
#include "core/trace.h"
#include "terms/term_record.h"
#include "terms/term_store.h"
#include "topology/common_trees.h"
#include "topology/forest.h"
#include "topology/messages.h"
#include "topology/qualification.h"
#include "topology/split_search.h"

// Edge kinds that are forced into every tree: op amps and port edges.
constexpr int FORCED_KINDS = FMAP_OPAMP | FMAP_PORT | FMAP_PORT2;

static const char* form_order(int form) { return form == 2 ? "2" : form == 0 ? "1" : "3"; }

// Graph pair listing of the formula (trace bits 2, 8, 16, 32, 128).
static void print_graph_pair(int edges, int form) {
    out(CH_TRACE, "i d0[i] dmap[i] fmap[d0[i]] dpowermap[i] powermap[d0[i]] dbranchmap[i] branchmap[d0[i]]\n");
    for (int i = 1; i <= edges; ++i) {
        int b = graph.d0[i];
        out(CH_TRACE, "%2d %2d %2d %2d %2d %2d %2d %2d\n", i, b, graph.dmap[i], maps.fmap[b], graph.dpowermap[i],
            maps.powermap[b], graph.dbranchmap[i], maps.branchmap[b]);
    }
    out(CH_TRACE, "only %s-trees are accepted\n", form_order(form));
    out(CH_TRACE, "i-graph to generate i-trees:\nname:edge#,nameindex,node1,#node2#\n");
    for (int i = 1; i <= edges; ++i)
        out(CH_TRACE, "%5s: d0[%3d]=%3d, d1=%3d, d2=%3d\n", net.name[graph.d0[i]], i, graph.d0[i], graph.igraph.d1[i],
            graph.igraph.d2[i]);
    out(CH_TRACE, "\n");
    out(CH_TRACE, "\n");
    out(CH_TRACE, "v-graph to check i-trees:\nname:edge#,nameindex,node1,#node2#\n");
    for (int i = 1; i <= edges; ++i)
        out(CH_TRACE, "%5s: d0[%3d]=%3d, d1=%3d, d2=%3d\n", net.name[graph.d0[i]], i, graph.d0[i], graph.vgraph.d1[i],
            graph.vgraph.d2[i]);
    out(CH_TRACE, "\n");
    for (int n = 0; n < 1024; ++n) out(CH_TRACE, " ");
    out(CH_TRACE, "\n");
}

// Raw i-trees met up to the qualified tree number `qualified`, had nothing
// been pruned: the search is run again without pruning and without storing.
static int unpruned_raw_count(int qualified) {
    Enumeration& en = enumeration;
    enumeration_start(en.minty_nodes, en.edges, en.form);
    for (int q = 0; q < qualified; ++q) {
        next_common_tree();
        if (en.state != GEN_RUNNING) break;
    }
    return en.raw_count;
}

// The direct search stands in for Minty's wherever nothing shows what only
// Minty's search has: the raw i-trees (RAW_TREES), their count
// (PRINT_STATS), or the trees in their order (TREE_PERM, DEBUG_256; the
// direct search keeps that order, but these traces stay with the search
// they describe unless a test forces the direct one). Both graphs being the
// same graph leaves nothing to skip, so Minty's search is kept there too.
static bool use_direct_search() {
    if (search_choice == SEARCH_MINTY || traced(RAW_TREES | PRINT_STATS)) return false;
    if (search_choice != SEARCH_DIRECT && (traced(TREE_PERM | DEBUG_256) || !enumeration.vtrack)) return false;
    return direct_search_suits();
}

static void next_tree(bool direct) {
    if (direct)
        direct_next_tree();
    else
        next_common_tree();
}

int enumeration_product(int minty_nodes, int edges, int actual_nodes, int form, int topofun) {
    Enumeration& en = enumeration;
    if (traced(TRACE_FORMULA_HEADER))
        out(CH_TRACE, "product:: minty_nodes:%d, edges:%d, actual_nodes:%d, form:%d, topofun:%d\n", minty_nodes, edges,
            actual_nodes, form, topofun);
    const auto start = [&] {
        enumeration_start(minty_nodes, edges, form);
        // Every raw i-tree is printed under RAW_TREES and the raw count under
        // PRINT_STATS: only without both may subtrees without a qualified tree go unseen.
        en.prune = !traced(RAW_TREES | PRINT_STATS);
        en.direct = use_direct_search();
        if (en.direct) en.track_sign = 1;
    };
    start();
    if (traced(TRACE_GRAPH_LISTING)) print_graph_pair(edges, form);

    TermRecord& rec = term_records[topofun];
    if (en.direct && search_choice == SEARCH_AUTO && split_search_suits()) {
        if (split_product(rec) == 0) return 0;
        // A term could not be stored. The direct search fails where it
        // fails, and reports it: its trees come in the order of the report.
        free_term_record(rec);
        if (allocate_term_record(rec, formula_term_edges()) != 0) return 1;
        start();
    }
    next_tree(en.direct);
    while (en.state == GEN_RUNNING) {
        ++en.qualified_count;
        const int sign = tree_sign();
        // The x edge, port edges, op amps and unit elements carry no factor:
        // the search keeps the other tree edges in en.accepted.
        const int count = tally_count(en.tally, TALLY_ACCEPTED);
        if (en.listing) {
            out(CH_TRACE, " accepted tree edges:");
            for (int p = 0; p < count; ++p) {
                const int e = en.accepted[p];
                out(CH_TRACE, "%3d,%3d(%s) ", e, graph.d0[e], net.name[graph.d0[e]]);
            }
            out(CH_TRACE, "\n");
        }
        if (store_term(sign, tally_count(en.tally, TALLY_REACTIVE), count, en.accepted, rec) != 0) {
            free_term_record(rec);
            const int qualified = en.qualified_count;
            const int raw = en.prune || en.direct ? unpruned_raw_count(qualified) : en.raw_count;
            out_message(MC_COMBINING_MEMORY, nullptr, MSG_COMBINING_MEMORY);
            out_message(MC_RAW_COUNT, nullptr, MSG_RAW_COUNT, raw);
            out_message(MC_QUALIFIED_COUNT, nullptr, MSG_QUALIFIED_COUNT, qualified);
            return 1;
        }
        next_tree(en.direct);
    }
    if (traced(PRINT_STATS)) {
        out(CH_TRACE, MSG_RAW_COUNT, en.raw_count);
        out(CH_TRACE, MSG_QUALIFIED_COUNT, en.qualified_count);
    }
    return 0;
}

// The generator at its start: no path, no tree, nothing counted.
static void reset_generator(Enumeration& en, int minty_nodes, int edges, int form, int opampcnt) {
    en.state = GEN_START;
    en.minty_nodes = minty_nodes;
    en.edges = edges;
    en.form = form;
    en.opampcnt = opampcnt;
    en.qualified_count = 0;
    en.raw_count = 0;
    en.depth = 0;
    en.top = 0;
    en.tree_count = 0;
    en.tally = 0;
    en.vbad = 0;
    en.last_forced = 0;
}

void enumeration_restart(int minty_nodes, int edges) {
    Enumeration& en = enumeration;
    reset_generator(en, minty_nodes, edges, 0, 0);
    en.listing = 0;
    en.perm_listing = 0;
    en.prune = 1;
    en.direct = 1;
    for (int e = 1; e <= edges; ++e) {
        if (en.edge[e].forced) en.last_forced = e;
        en.opampcnt += tally_count(en.edge[e].tally, TALLY_OPAMPS);
    }
    en.vtrack = 1;
    en.xflip = en.edge[1].i2 == 1;
    en.track_sign = 1;
}

void enumeration_start(int minty_nodes, int edges, int form) {
    Enumeration& en = enumeration;
    reset_generator(en, minty_nodes, edges < EDGE_CAP ? edges : EDGE_CAP - 1, form, graph.opampcnt);
    en.listing = traced(RAW_TREES);
    en.perm_listing = traced(TREE_PERM);
    en.prune = 0;
    en.direct = 0;
    en.vtrack = 0;
    // The sign from the parities needs the x edge between node 1 and the x
    // node as its only edge; both graphs hold it alike.
    const int x1 = graph.igraph.d1[1], x2 = graph.igraph.d2[1];
    bool x_alone = en.edges >= 1 && ((x1 == minty_nodes && x2 == 1) || (x1 == 1 && x2 == minty_nodes));
    en.xflip = x2 == 1;

    // Ends outside the graph's nodes (none in a graph pair from the set-up)
    // make an edge that can be in no tree, resp. in no v-tree.
    const int vnodes = minty_nodes - 1;
    for (int e = 1; e <= en.edges; ++e) {
        EdgeFacts& f = en.edge[e];
        const int i1 = graph.igraph.d1[e], i2 = graph.igraph.d2[e];
        const int v1 = graph.vgraph.d1[e], v2 = graph.vgraph.d2[e];
        const bool i_inside = i1 >= 1 && i1 <= minty_nodes && i2 >= 1 && i2 <= minty_nodes && minty_nodes <= NODE_CAP;
        const bool v_inside = v1 >= 1 && v1 <= vnodes && v2 >= 1 && v2 <= vnodes && vnodes <= NODE_CAP;
        f.i1 = static_cast<uint8_t>(i_inside ? i1 : 0);
        f.i2 = static_cast<uint8_t>(i_inside ? i2 : 0);
        f.v1 = static_cast<uint8_t>(v_inside ? v1 : 0);
        f.v2 = static_cast<uint8_t>(v_inside ? v2 : 0);
        const int kind = graph.dmap[e];
        f.forced = e == 1 || (kind & FORCED_KINDS) != 0;
        if (f.forced) en.last_forced = e;
        f.tally = 0;
        if (e == 1) continue;
        const bool differs = i1 != v1 || i2 != v2;
        f.tally = static_cast<uint64_t>(kind == 0) << TALLY_ACCEPTED |
                  static_cast<uint64_t>(graph.dpowermap[e] != 0) << TALLY_REACTIVE |
                  static_cast<uint64_t>((kind & FMAP_OPAMP) != 0) << TALLY_OPAMPS |
                  static_cast<uint64_t>((kind & FMAP_PORT) != 0) << TALLY_PORT2 |
                  static_cast<uint64_t>((kind & FMAP_PORT2) != 0) << TALLY_PORT4 |
                  static_cast<uint64_t>(differs) << TALLY_DIFFER;
        // An edge the same in both graphs with both ends among the v-graph's
        // nodes joins the same nodes there: only other edges need the v-graph.
        if (differs || !v_inside) en.vtrack = 1;
        if (i1 == minty_nodes || i2 == minty_nodes || v1 == minty_nodes || v2 == minty_nodes) x_alone = false;
    }
    en.track_sign = en.vtrack && x_alone;
}

// The search is Minty's (SCAN the lowest undecided edge, BRANCH: save the
// alternative that deletes it, INCLUDE it, FOUND a spanning tree,
// BACKTRACK to the innermost alternative), with four shortcuts that leave
// the trees met and their order unchanged:
// - An edge that closes a loop cannot be included, so its alternative, were
//   it saved, would be resumed at once: it is deleted in place.
// - The alternative of the x edge (edge 1, the only edge at the x node)
//   spans nothing and was never to be resumed, so it is not saved: the x
//   edge is included once at the start and stays in.
// - The edge that completes a tree is not merged in: the tree is handed
//   back as the path and that edge, and the search resumes as if it had
//   been taken off again.
// - Once every forced edge is decided, the search from a point includes
//   every edge that closes no loop. If that runs out of edges without a
//   spanning tree, no spanning tree extends the point at all (any forest
//   grows to a spanning tree of a connected graph), so the alternatives
//   saved since the point hold none either and are dropped unseen.
// The scalars of the search live in locals while it runs and are written
// back before returning. This is the hot loop of the program and stays one
// function: split into calls, the path state would leave the registers at
// every edge decision.
void next_common_tree() {
    Enumeration& en = enumeration;
    Components& ic = en.icomp;
    Components& vc = en.vcomp;
    bool resume;
    if (en.state == GEN_START) {
        en.state = GEN_RUNNING;
        en.base = 0;
        en.free_search = 0;
        en.path_vbad = 0;
        // The x edge joins two untouched nodes: no completion test, so a
        // graph of two nodes has no tree. A loop ends the search at once.
        clear_search(en);
        const EdgeFacts& x = en.edge[1];
        if (en.edges < 1 || x.i1 == x.i2) {
            en.state = GEN_EXHAUSTED;
            return;
        }
        place_x_edge(en, en.track_sign);
        en.cursor = 2;
        en.alive = en.edges;
        resume = false;
    } else if (en.state == GEN_RUNNING) {
        resume = true;
    } else {
        en.state = GEN_EXHAUSTED;
        return;
    }

    const int nodes = en.minty_nodes;
    const int last_level = nodes - 2;  // path length at which one edge completes a tree
    const int edges = en.edges;
    const int last_forced = en.last_forced;
    const bool vtrack = en.vtrack;
    const bool sign = en.track_sign;
    const bool prune = en.prune;
    int cursor = en.cursor;
    int alive = en.alive;
    int top = en.top;
    int depth = en.depth;
    int base = en.base;
    bool free_search = en.free_search;
    int path_vbad = en.path_vbad;
    uint64_t path_tally = en.path_tally;

    for (;;) {
        if (resume) {
            // BACKTRACK to the innermost alternative, undoing the path above
            // it (the x edge, path[0], stays).
            if (depth == 0) {
                en.state = GEN_EXHAUSTED;
                break;
            }
            const Alternative alt = en.saved[--depth];
            while (top > alt.mark) {
                const PathStep& st = en.path[--top];
                components_split(ic, st.ijoined, st.iflip);
                path_tally -= en.edge[st.edge].tally;
                if (st.vjoined > 0)
                    components_split(vc, st.vjoined, st.vflip);
                else if (st.vjoined < 0)
                    --path_vbad;
            }
            cursor = alt.edge + 1;
            alive = alt.alive;
            base = depth;
            free_search = cursor > last_forced;
            resume = false;
        }
        // SCAN: the lowest undecided edge.
        if (cursor > edges) {
            // No spanning tree extends this point; past the forced edges
            // none extends the point last resumed either.
            if (free_search) depth = base;
            resume = true;
            continue;
        }
        const int e = cursor++;
        const EdgeFacts& f = en.edge[e];
        const int la = ic.label[f.i1];
        const int lb = ic.label[f.i2];
        if (f.forced) {
            // Never deleted: a loop ends this branch of the search.
            if (la == lb) {
                resume = true;
                continue;
            }
        } else {
            // BRANCH: deleting e leaves alive - 1 edges; only while they can
            // still span the graph is there an alternative.
            const bool alternative = alive - 1 >= nodes - 1;
            if (la == lb) {
                if (alternative) {
                    --alive;
                } else {
                    if (free_search) depth = base;
                    resume = true;
                }
                continue;
            }
            if (alternative) {
                if (depth >= STACK_CAP) {  // cannot happen for a graph within NODE_CAP nodes
                    out_message(MC_STACK_EXHAUSTED, nullptr, MSG_STACK_EXHAUSTED);
                    en.state = GEN_EXHAUSTED;
                    break;
                }
                en.saved[depth++] = {e, top, alive - 1};
            }
        }

        // INCLUDE e: the smaller component goes into the larger one.
        const bool a_smaller = ic.size[la] < ic.size[lb];
        const int kept = a_smaller ? lb : la;
        const int gone = a_smaller ? la : lb;
        int vkept = 0;
        int vgone = 0;
        int va_smaller = 0;
        bool vloop = false;
        if (vtrack) {
            const int va = vc.label[f.v1];
            const int vb = vc.label[f.v2];
            // Out of range (both ends 0), a self-loop or a loop: no v-tree below.
            vloop = va == vb;
            if (vloop && prune) {
                resume = true;
                continue;
            }
            va_smaller = vc.size[va] < vc.size[vb];
            vkept = va_smaller ? vb : va;
            vgone = va_smaller ? va : vb;
        }
        if (top != last_level) {
            PathStep& st = en.path[top];
            st.edge = e;
            st.ijoined = gone;
            st.iflip = components_join(ic, kept, gone, !a_smaller, sign);
            st.vjoined = 0;
            if (vloop) {
                st.vjoined = -1;
                ++path_vbad;
            } else if (vtrack) {
                st.vjoined = vgone;
                st.vflip = components_join(vc, vkept, vgone, !va_smaller, sign);
            }
            en.tree[top - 1] = e;
            en.accepted[tally_count(path_tally, TALLY_ACCEPTED)] = e;
            path_tally += f.tally;
            ++top;
            continue;
        }

        // FOUND: e completes a spanning tree of the i-graph.
        ++en.raw_count;
        en.tree[top - 1] = e;
        en.tree_count = top;
        en.accepted[tally_count(path_tally, TALLY_ACCEPTED)] = e;
        en.tally = path_tally + f.tally;
        en.vbad = path_vbad + vloop;
        if (sign && en.vbad == 0)
            en.sign_odd = sign_parity(en, ic.parity ^ merge_flip(ic, gone, !a_smaller), kept,
                                      vc.parity ^ merge_flip(vc, vgone, !va_smaller), vkept);
        if (qualify_tree(en.raw_count)) break;
        resume = true;
    }
    en.cursor = cursor;
    en.alive = alive;
    en.top = top;
    en.depth = depth;
    en.base = base;
    en.free_search = free_search;
    en.path_vbad = path_vbad;
    en.path_tally = path_tally;
}
