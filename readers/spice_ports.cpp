// SPICE reader, second stage: the ports found, the independent sources
// resolved into ports, shorts and opens, and the circuit's nodes and
// elements placed.
#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <set>

#include "readers/diagnostics.h"
#include "readers/spice_deck.h"

namespace spice_deck {
namespace {

// Classes of deck nodes that shorted sources join.
struct UnionFind {
    std::vector<int> parent;
    int find(int x) {
        while (parent[static_cast<size_t>(x)] != x)
            x = parent[static_cast<size_t>(x)] = parent[static_cast<size_t>(parent[static_cast<size_t>(x)])];
        return x;
    }
    // Ground stays its class's representative, else the lower index.
    void join(int a, int b) {
        a = find(a);
        b = find(b);
        if (a == b) return;
        if (b < a) std::swap(a, b);
        parent[static_cast<size_t>(b)] = a;
    }
};

int find_raw(const Deck& d, const std::string& key, char card) {
    for (size_t i = 0; i < d.raws.size(); ++i)
        if (d.raws[i].key == key && d.raws[i].card == card) return static_cast<int>(i);
    return -1;
}

const std::string& node_name(const Deck& d, int n) { return d.node_names[static_cast<size_t>(n)]; }

int node_by_name(const Deck& d, const std::string& name) {
    std::string key = lower_case(name);
    if (is_ground(key)) return 0;
    auto it = d.node_index.find(key);
    return it == d.node_index.end() ? -1 : it->second;
}

// Port 1 and 2 from the V sources with portnum; a second one for a port is an error.
void ports_from_portnum(Deck& d, Ports& ports) {
    for (size_t i = 0; i < d.raws.size(); ++i) {
        const Raw& w = d.raws[i];
        if (w.card != 'V' || w.portnum == 0) continue;
        int p = w.portnum - 1;
        if (ports.source[p] >= 0) {
            d.r.add(w.line, w.column, DC_SPICE_PORTNUM_TWICE, w.portnum,
                    d.raws[static_cast<size_t>(ports.source[p])].written);
            continue;
        }
        ports.source[p] = static_cast<int>(i);
    }
}

// --port1 and --port2: node pairs by name. A portnum source they replace is
// left out, an open circuit.
void ports_from_options(Deck& d, const PortOption port_option[2], Ports& ports) {
    for (int p = 0; p < 2; ++p) {
        if (!port_option[p].given) continue;
        int a = node_by_name(d, port_option[p].plus);
        int b = node_by_name(d, port_option[p].minus);
        for (const std::string* n : {&port_option[p].plus, &port_option[p].minus}) {
            if (node_by_name(d, *n) < 0) {
                std::vector<std::string> names(d.node_names.begin(), d.node_names.end());
                std::string near = nearest_word(*n, names, 2);
                const ReaderCode<int, std::string, std::string> code = DC_SPICE_PORT_OPTION_NODE;
                d.r.add(0, 0, near.empty() ? code.with(DP_NONE) : code, p + 1, *n, near);
            }
        }
        if (ports.source[p] >= 0) {
            Raw& replaced = d.raws[static_cast<size_t>(ports.source[p])];
            d.r.add(replaced.line, replaced.column, DC_SPICE_PORT_REPLACED, p + 1, replaced.written);
            replaced.card = 'I';  // an unused source that draws no current
            replaced.portnum = 0;
        }
        ports.source[p] = -1;
        ports.node[p][0] = a;
        ports.node[p][1] = b;
    }
}

// The sources that may be the input: the .tf source, else those with an AC
// value, else (no AC value anywhere) every independent source; never one
// with portnum, nor the output port's.
std::vector<int> input_candidates(const Deck& d, const Ports& ports) {
    std::vector<int> candidates;
    if (!d.tf_source.empty()) {
        for (char k : {'V', 'I'}) {
            int i = find_raw(d, d.tf_source, k);
            if (i >= 0) candidates.push_back(i);
        }
    }
    if (candidates.empty())
        for (size_t i = 0; i < d.raws.size(); ++i)
            if ((d.raws[i].card == 'V' || d.raws[i].card == 'I') && d.raws[i].ac && d.raws[i].portnum == 0 &&
                static_cast<int>(i) != ports.source[1])
                candidates.push_back(static_cast<int>(i));
    if (candidates.empty()) {
        for (size_t i = 0; i < d.raws.size(); ++i)
            if ((d.raws[i].card == 'V' || d.raws[i].card == 'I') && d.raws[i].portnum == 0 &&
                static_cast<int>(i) != ports.source[1])
                candidates.push_back(static_cast<int>(i));
    }
    return candidates;
}

// Port 1 from the deck's input source, when exactly one source can be it.
void input_port_from_sources(Deck& d, Ports& ports) {
    std::vector<int> candidates = input_candidates(d, ports);
    if (candidates.size() != 1) return;
    ports.source[0] = candidates[0];
    const Raw& w = d.raws[static_cast<size_t>(candidates[0])];
    int p = w.card == 'V' ? w.nodes[0] : w.nodes[1];
    int n = w.card == 'V' ? w.nodes[1] : w.nodes[0];
    d.r.add(w.line, w.column, DC_SPICE_INPUT_PORT, node_name(d, p), node_name(d, n), w.written);
}

// The distinct node pairs of the voltages the deck prints, other than the
// input port's; a warning for each that names no node.
std::vector<std::pair<int, int>> printed_outputs(Deck& d, const Ports& ports) {
    std::vector<std::pair<int, int>> outs;
    for (size_t k = 0; k < d.outputs.size(); ++k) {
        const auto& [a, b] = d.outputs[k];
        int na = node_by_name(d, a), nb = node_by_name(d, b);
        if (na < 0 || nb < 0) {
            d.r.at(d.output_cards[k], DC_SPICE_PRINT_NO_NODE, d.output_cards[k].text, na < 0 ? a : b);
            continue;
        }
        bool input = false;
        if (ports.source[0] >= 0) {
            const Raw& w = d.raws[static_cast<size_t>(ports.source[0])];
            input = (w.nodes[0] == na && w.nodes[1] == nb) || (w.nodes[1] == na && w.nodes[0] == nb);
        } else if (ports.node[0][0] >= 0) {
            input = ports.node[0][0] == na && ports.node[0][1] == nb;
        }
        if (!input && std::find(outs.begin(), outs.end(), std::make_pair(na, nb)) == outs.end())
            outs.push_back({na, nb});
    }
    return outs;
}

// Port 2 when the deck prints no voltage: a node named as an output, when
// there is exactly one.
void output_port_by_name(Deck& d, Ports& ports) {
    int found = -1, count = 0;
    for (size_t n = 1; n < d.node_names.size(); ++n) {
        std::string key = lower_case(d.node_names[n]);
        if (key == "out" || key == "vout" || key == "output") {
            found = static_cast<int>(n);
            ++count;
        }
    }
    if (count != 1) return;
    ports.node[1][0] = found;
    ports.node[1][1] = 0;
    d.r.add(0, 0, DC_SPICE_OUTPUT_BY_NAME, node_name(d, found), node_name(d, 0));
}

// Port 2 from the one voltage the deck prints (the first of several, with a
// warning), else from the name of a node.
void output_port_from_prints(Deck& d, Ports& ports) {
    std::vector<std::pair<int, int>> outs = printed_outputs(d, ports);
    if (outs.empty()) {
        output_port_by_name(d, ports);
        return;
    }
    ports.node[1][0] = outs[0].first;
    ports.node[1][1] = outs[0].second;
    if (outs.size() == 1)
        d.r.add(0, 0, DC_SPICE_OUTPUT_PRINTED, node_name(d, outs[0].first), node_name(d, outs[0].second));
    else
        d.r.add(0, 0, DC_SPICE_SEVERAL_OUTPUTS, outs.size(), node_name(d, outs[0].first), node_name(d, outs[0].second));
}

// The F and H elements that sense each V source, in deck order (indexed by
// raw); an error for each that names no V source.
std::vector<std::vector<int>> sensing_elements(Deck& d) {
    std::vector<std::vector<int>> sensing(d.raws.size());
    for (size_t i = 0; i < d.raws.size(); ++i) {
        Raw& w = d.raws[i];
        if (w.card != 'F' && w.card != 'H') continue;
        int v = find_raw(d, w.refs[0], 'V');
        if (v < 0) {
            d.r.at(w.ref_tokens[0], DC_SPICE_NOT_V_SOURCE, w.ref_tokens[0].text, w.written);
            continue;
        }
        sensing[static_cast<size_t>(v)].push_back(static_cast<int>(i));
    }
    return sensing;
}

// The inductors of every K card must be distinct inductors.
void check_couplings(Deck& d) {
    for (size_t i = 0; i < d.raws.size(); ++i) {
        const Raw& w = d.raws[i];
        if (w.card != 'K') continue;
        std::set<std::string> distinct;
        for (size_t k = 0; k < w.refs.size(); ++k) {
            if (find_raw(d, w.refs[k], 'L') < 0) {
                d.r.at(w.ref_tokens[k], DC_SPICE_NOT_INDUCTOR, w.ref_tokens[k].text, w.written);
            } else if (!distinct.insert(w.refs[k]).second) {
                d.r.at(w.ref_tokens[k], DC_SPICE_INDUCTOR_TWICE, w.written, w.ref_tokens[k].text);
            }
        }
    }
}

// How many m sides each coupled inductor needs: one for each other inductor
// of each K card that names it.
std::map<std::string, int> coupling_counts(const Deck& d) {
    std::map<std::string, int> couplings;
    for (const Raw& w : d.raws)
        if (w.card == 'K') {
            size_t n = w.refs.size();
            for (size_t a = 0; a < n; ++a) couplings[w.refs[a]] += static_cast<int>(n - 1);
        }
    return couplings;
}

// The circuit as it is built from the raw elements. Deck nodes that shorted
// V sources join are one circuit node; circuit nodes are numbered in the
// order they are first used.
class CircuitBuilder {
public:
    CircuitBuilder(Deck& d, Circuit* circuit) : d_(d), circuit_(circuit) {
        uf_.parent = std::vector<int>(d.node_names.size());
        std::iota(uf_.parent.begin(), uf_.parent.end(), 0);
        node_of_class_.assign(d.node_names.size(), -1);
    }

    // Every V source that is no port and that nothing senses is a short.
    void short_sources(const Ports& ports, const std::vector<std::vector<int>>& sensing) {
        for (size_t i = 0; i < d_.raws.size(); ++i) {
            const Raw& w = d_.raws[i];
            if (w.card == 'V' && static_cast<int>(i) != ports.source[0] && static_cast<int>(i) != ports.source[1] &&
                sensing[i].empty())
                uf_.join(w.nodes[0], w.nodes[1]);
        }
    }

    // The circuit node of a deck node.
    int node(int n) {
        int root = uf_.find(n);
        if (node_of_class_[static_cast<size_t>(root)] < 0) {
            node_of_class_[static_cast<size_t>(root)] = static_cast<int>(circuit_->node_names.size());
            circuit_->node_names.push_back(d_.node_names[static_cast<size_t>(root)]);
        }
        return node_of_class_[static_cast<size_t>(root)];
    }

    // A new circuit node of no deck node.
    int fresh(const std::string& name) {
        circuit_->node_names.push_back(name);
        return static_cast<int>(circuit_->node_names.size()) - 1;
    }

    // The input pair of each sensing element (indexed by raw): a chain of
    // shorts through its source. A sensed port source's port starts where
    // the chain ends.
    std::vector<std::pair<int, int>> chain_sensing_inputs(const std::vector<std::vector<int>>& sensing, Ports& ports) {
        std::vector<std::pair<int, int>> sense_pair(d_.raws.size(), {-1, -1});
        for (size_t v = 0; v < d_.raws.size(); ++v) {
            if (sensing[v].empty()) continue;
            const Raw& src = d_.raws[v];
            bool is_port = static_cast<int>(v) == ports.source[0] || static_cast<int>(v) == ports.source[1];
            int at = node(src.nodes[0]);
            for (size_t k = 0; k < sensing[v].size(); ++k) {
                bool last = k + 1 == sensing[v].size();
                int next = last && !is_port ? node(src.nodes[1]) : fresh(src.written + "#" + std::to_string(k + 1));
                sense_pair[static_cast<size_t>(sensing[v][k])] = {at, next};
                at = next;
            }
            if (is_port) {
                int p = static_cast<int>(v) == ports.source[0] ? 0 : 1;
                ports.node[p][0] = -2 - at;  // already a circuit node, marked as such
            }
        }
        return sense_pair;
    }

    // The circuit's ports, and the reference impedance of a portnum source.
    void place_ports(const Ports& ports) {
        for (int p = 0; p < 2; ++p) {
            int s = ports.source[p];
            int plus, minus;
            if (s >= 0) {
                const Raw& w = d_.raws[static_cast<size_t>(s)];
                bool current = w.card == 'I';  // an I source drives its current into its second node
                plus = current ? node(w.nodes[1]) : (ports.node[p][0] <= -2 ? -2 - ports.node[p][0] : node(w.nodes[0]));
                minus = current ? node(w.nodes[0]) : node(w.nodes[1]);
                circuit_->port_line[p] = w.line;
                circuit_->port_column[p] = w.column;
                if (w.card == 'V' && w.portnum != 0) {
                    circuit_->port_z0[p] = true;
                    circuit_->z0[p] = w.z0;
                }
            } else {
                plus = node(ports.node[p][0]);
                minus = node(ports.node[p][1]);
            }
            circuit_->port[p][0] = plus;
            circuit_->port[p][1] = minus;
        }
    }

    // Every element in deck order (sources are ports, shorts or opens by
    // now); a coupled inductor in series with its m sides, then the m
    // elements of the K cards across them.
    void place_elements(const std::vector<std::pair<int, int>>& sense_pair) {
        couplings_ = coupling_counts(d_);
        for (size_t i = 0; i < d_.raws.size(); ++i) place(d_.raws[i], sense_pair[i]);
        for (const Raw& w : d_.raws)
            if (w.card == 'K') place_mutuals(w);
    }

    // The values of the circuit's elements, by symbol.
    void list_values() {
        for (const CircuitElement& e : circuit_->elements)
            if (e.has_value && !e.kind->nullor) circuit_->values.push_back({e.name, e.value});
    }

private:
    void add(const EntryKind* kind, const Raw& w, const std::string& symbol, std::vector<int> nodes, bool has_value,
             double value) {
        CircuitElement e{kind, symbol, w.written, {0, 0, 0, 0}, has_value, value, w.line, w.column};
        for (size_t k = 0; k < nodes.size() && k < 4; ++k) e.node[k] = nodes[k];
        circuit_->elements.push_back(e);
    }

    // One raw element as an element of its kind: its nodes, then, when it
    // senses a current (F, H), sense_pair as its input pair. Sources are
    // ports, shorts or opens by now; K cards are placed after every inductor.
    void place(const Raw& w, std::pair<int, int> sense_pair) {
        if (!w.kind || w.card == 'K') return;
        if (w.card == 'L') {
            place_inductor(w);
            return;
        }
        std::vector<int> nodes;
        for (int n : w.nodes) nodes.push_back(node(n));
        if (sense_pair.first >= 0) nodes.insert(nodes.end(), {sense_pair.first, sense_pair.second});
        add(w.kind, w, w.symbol, nodes, w.has_value, w.value);
    }

    // An inductor, and when K cards couple it, its chain: L from n+ to t1,
    // then sides t1..tk, the last ending at n-.
    void place_inductor(const Raw& w) {
        int a = node(w.nodes[0]);
        int b = node(w.nodes[1]);
        int k = couplings_.count(w.key) ? couplings_[w.key] : 0;
        if (k == 0) {
            add(w.kind, w, w.symbol, {a, b}, true, w.value);
            return;
        }
        std::vector<int> chain{a};
        for (int s = 1; s <= k; ++s) chain.push_back(fresh(w.written + "#" + std::to_string(s)));
        chain.push_back(b);
        add(w.kind, w, w.symbol, {chain[0], chain[1]}, true, w.value);
        for (int s = 0; s < k; ++s)
            inductor_sides_[w.key].push_back({chain[static_cast<size_t>(s) + 1], chain[static_cast<size_t>(s) + 2]});
    }

    // One m element for each pair of the inductors a K card couples, each on
    // the next free side of its inductors, with a note of what it stands for.
    void place_mutuals(const Raw& w) {
        size_t n = w.refs.size();
        int pair_number = 0;
        for (size_t a = 0; a < n; ++a) {
            for (size_t b = a + 1; b < n; ++b) {
                const Raw& la = d_.raws[static_cast<size_t>(find_raw(d_, w.refs[a], 'L'))];
                const Raw& lb = d_.raws[static_cast<size_t>(find_raw(d_, w.refs[b], 'L'))];
                auto side_a = inductor_sides_[w.refs[a]][next_side_[w.refs[a]]++];
                auto side_b = inductor_sides_[w.refs[b]][next_side_[w.refs[b]]++];
                std::string symbol = n == 2 ? w.symbol : w.symbol + "_" + std::to_string(++pair_number);
                double mutual = w.value * std::sqrt(std::fabs(la.value * lb.value));
                if (la.value * lb.value < 0) mutual = NAN;
                add(w.kind, w, symbol, {side_a.first, side_a.second, side_b.first, side_b.second},
                    std::isfinite(mutual), mutual);
                d_.r.add(w.line, w.column, DC_SPICE_MUTUAL, symbol, w.written, w.value, la.written, lb.written);
            }
        }
    }

    Deck& d_;
    Circuit* circuit_;
    UnionFind uf_;
    std::vector<int> node_of_class_;                                          // union-find class -> circuit node
    std::map<std::string, int> couplings_;                                    // inductor key -> m sides it needs
    std::map<std::string, std::vector<std::pair<int, int>>> inductor_sides_;  // key -> node pairs of its m sides
    std::map<std::string, size_t> next_side_;                                 // key -> its next side without an m
};

}  // namespace

Ports find_ports(Deck& d, const PortOption port_option[2]) {
    Ports ports;
    ports_from_portnum(d, ports);
    ports_from_options(d, port_option, ports);
    if (ports.source[0] < 0 && ports.node[0][0] < 0 && !port_option[0].given) input_port_from_sources(d, ports);
    if (ports.source[1] < 0 && ports.node[1][0] < 0 && !port_option[1].given) output_port_from_prints(d, ports);
    for (int p = 0; p < 2; ++p) {
        if (ports.source[p] >= 0 || ports.node[p][0] >= 0 || port_option[p].given) continue;
        d.r.add(0, 0, p == 0 ? ReaderCode<>(DC_SPICE_NO_INPUT_PORT) : ReaderCode<>(DC_SPICE_NO_OUTPUT_PORT));
    }
    return ports;
}

bool build_circuit(Deck& d, Ports ports, Circuit* circuit) {
    std::vector<std::vector<int>> sensing = sensing_elements(d);
    CircuitBuilder build(d, circuit);
    build.short_sources(ports, sensing);
    if (d.r.failed) return false;
    build.node(0);  // ground is circuit node 0
    std::vector<std::pair<int, int>> sense_pair = build.chain_sensing_inputs(sensing, ports);
    build.place_ports(ports);
    check_couplings(d);
    if (d.r.failed) return false;
    build.place_elements(sense_pair);
    build.list_values();
    return !d.r.failed;
}

}  // namespace spice_deck
