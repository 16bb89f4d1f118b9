// Native netlists in the front end: the scan, its checks and the text given to the reader.
#include "readers/native.h"

#include <cctype>
#include <cstdlib>
#include <map>
#include <set>

#include "engine/engine.h"
#include "readers/diagnostics.h"

namespace {

bool separator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ';'; }

struct NToken {
    std::string text;  // comments removed
    size_t begin;      // byte offsets in the file: first byte, one past the last
    size_t end;
    int line;
    int column;
};

// Tokens with their positions; comments join the halves of a token as the
// reader's lexer joins them.
struct Scanner {
    const std::string& t;
    size_t pos = 0;
    int line = 1;
    int column = 1;
    bool open_comment = false;  // the text ended inside a comment
    int open_depth = 0;         // and this many comments were open
    int comment_line = 0;
    int comment_column = 0;

    void advance() {
        if (t[pos] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
        ++pos;
    }
    // Skips one comment starting at pos ("{"); true when it was closed.
    bool skip_comment() {
        int depth = 0;
        int l = line, c = column;
        while (pos < t.size()) {
            char ch = t[pos];
            advance();
            if (ch == '{') ++depth;
            if (ch == '}' && --depth == 0) return true;
        }
        open_comment = true;
        open_depth = depth;
        comment_line = l;
        comment_column = c;
        return false;
    }
    bool next(NToken* tok) {
        for (;;) {
            while (pos < t.size() && separator(t[pos])) advance();
            if (pos < t.size() && t[pos] == '{') {
                skip_comment();
                continue;
            }
            break;
        }
        if (pos >= t.size()) return false;
        tok->text.clear();
        tok->begin = pos;
        tok->line = line;
        tok->column = column;
        while (pos < t.size() && !separator(t[pos])) {
            if (t[pos] == '{') {
                skip_comment();
                continue;
            }
            if (tok->text.size() == static_cast<size_t>(TOKEN_CAP - 1)) {
                // The reader's token is full: the byte after it belongs to no token.
                advance();
                break;
            }
            tok->text += t[pos];
            advance();
        }
        tok->end = pos;
        return true;
    }
};

bool all_digits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// A number as the reader reads it exactly: sign, digits, point, exponent.
bool plain_number(const std::string& s) {
    size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    size_t digits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
        size_t e = 0;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++e;
        if (e == 0) return false;
    }
    return i == s.size();
}

// What the reader makes of a number: the digits it keeps, letters dropped.
std::string read_as(const std::string& s) {
    size_t i = 0;
    std::string kept;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) kept += s[i++];
    while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.')) kept += s[i++];
    return kept.empty() ? "0" : kept;
}

const std::vector<std::string>& entry_words() {
    static const std::vector<std::string> words = {"r", "l",     "c",  "g", "y",  "z", "gm", "gy",
                                                   "o", "opamp", "u",  "b", "rm", "m", "f",  "p",
                                                   "n", "n1",    "n2", "t", "v",  "x", "h",  "end"};
    return words;
}

std::string unknown_hint(const std::string& token) {
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(token[0])));
    switch (c) {
    case 'k': return "a coupling is an m entry (mutual inductance m = k*sqrt(l1*l2)) between two l elements";
    case 'i': return "a current source is an open circuit in a two-port: leave it out";
    case 'd':
    case 'q':
    case 'j': return "transistors and diodes need their small-signal model (see kelvane(1), SMALL-SIGNAL MODELS)";
    case 's': return "parameters are requested with p, as in p s21";
    case 'a': return "'a' names the program's own unit elements; name the element after its kind (r, g, ...)";
    case '.':
    case '*': return "this looks like a SPICE netlist: name the file .cir or use --spice";
    default: break;
    }
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+')
        return "a number where an entry begins: one-ports take two node labels, two-ports four, and a value "
               "follows v (r1 1 2 v 4.7e3)";
    std::string near = nearest_word(token, entry_words(), 2);
    return near.empty() ? "an entry begins with r l c g y z gm gy o u b rm m f p n t v x h or e"
                        : "did you mean '" + near + "'?";
}

// The scan of one netlist: its entries in order, checked, into the
// element-level circuit the engine takes, as the reader would store them.
class NetlistScan {
public:
    NetlistScan(const std::string& file, const std::string& text, Scanner& sc, const NativeAdditions& additions)
        : file_(file), text_(text), sc_(sc), additions_(additions) {
        n_.failed = false;
        n_.help = false;
        n_.has_port = false;
        n_.port_line = n_.port_column = 0;
        for (int& l : n_.port_labels) l = 0;
    }

    // Reads the netlist from its first token; *more says whether tokens follow it.
    NativeNetlist scan(NToken first, bool* more) {
        tok_ = first;
        n_.first_line = first.line;
        n_.text_begin = first.begin;
        n_.text_end = text_.size();
        more_ = true;
        while (more_ && !n_.failed) {
            if (!entry()) break;
            check_limits(entry_);
            if (n_.failed) break;
            more_ = sc_.next(&tok_);
        }
        if (n_.failed && !ended_) skip_to_end();
        if (!ended_ && !n_.help && !n_.failed) {
            if (sc_.open_comment)
                add(SEVERITY_WARNING, sc_.comment_line, sc_.comment_column,
                    "comment opened here is never closed: it runs to the end of the input");
            add(SEVERITY_WARNING, sc_.line, sc_.column, "the netlist has no end entry: analysed as if it ended here",
                "end every netlist with 'end'");
        }
        n_.closed_comment = !ended_ && sc_.open_comment ? sc_.open_depth : 0;
        resolve_ports();
        complete_circuit();
        *more = more_;
        return n_;
    }

    // The token after the netlist: the first of the next one.
    const NToken& next_token() const { return tok_; }

private:
    void add(Severity s, int line, int column, const std::string& m, const std::string& h = "") {
        n_.diagnostics.push_back(make_diagnostic(s, file_, line, column, m, h));
        if (s == SEVERITY_ERROR) n_.failed = true;
    }
    void error(const NToken& t, const std::string& m, const std::string& h = "") {
        add(SEVERITY_ERROR, t.line, t.column, m, h);
    }

    // Reads one operand token; false (after an error) at the end of the text.
    bool operand(NToken* t, const char* what) {
        if (!sc_.next(t)) {
            error(entry_, std::string("'") + entry_.text + "' is missing " + what + " before the end of the input");
            return false;
        }
        return true;
    }

    bool label(int* value) {
        NToken t;
        if (!operand(&t, "a node label")) return false;
        if (!all_digits(t.text)) {
            error(t, "node label '" + t.text + "' is not a number",
                  "native node labels are integers from 0 to " + std::to_string(LABEL_MAX) +
                      "; for named nodes use a SPICE file (.cir, or --spice)");
            return false;
        }
        size_t digits = t.text.find_first_not_of('0');
        if ((digits != std::string::npos && t.text.size() - digits > 3) || std::atoi(t.text.c_str()) > LABEL_MAX) {
            error(t, "node label " + t.text + " is out of range: labels go from 0 to " + std::to_string(LABEL_MAX));
            return false;
        }
        *value = std::atoi(t.text.c_str());
        labels_.insert(*value);
        return true;
    }

    // The limits after each entry, as the reader tests them.
    void check_limits(const NToken& entry) {
        const int nodes = static_cast<int>(labels_.size()) + generated_;
        if (nodes > LABEL_NODE_BOUND - 2)
            error(entry,
                  text_format("this entry brings the netlist to %d nodes (%d labels, %d generated by "
                              "u, b, rm, m and x), more than the %d a netlist can hold",
                              nodes, static_cast<int>(labels_.size()), generated_, LABEL_NODE_BOUND - 2),
                  "the filter's message counts one more: the node it adds at the end");
        else if (passive_ > PASSIVE_BOUND - 2)
            error(entry,
                  text_format("this entry brings the netlist to %d one-port edges (with what u, b, "
                              "rm, m and x generate), more than the %d a netlist can hold",
                              passive_, PASSIVE_BOUND - 2),
                  "the filter's message counts one more: the edge it reserves");
        else if (active_ > ACTIVE_BOUND - 1)
            error(entry, text_format("this entry brings the netlist to %d two-port edges (with what u, b, "
                                     "rm, m, gy and x generate), more than the %d a netlist can hold",
                                     active_, ACTIVE_BOUND - 1));
    }

    // One entry, from its first token in tok_; false when the scan of the netlist stops.
    bool entry() {
        entry_ = tok_;
        std::string name = entry_.text;
        if (name.size() > static_cast<size_t>(TOKEN_CAP - 1)) name = name.substr(0, TOKEN_CAP - 1);
        const char c1 = name[0];
        const char c2 = name.size() > 1 ? name[1] : '\0';
        const EntryKind& kind = entry_kind_of(c1, c2);
        // A value entry gives the value of the element just entered; any
        // other entry moves its target to the next element stored.
        if (kind.role != ENTRY_VALUE) value_target_ = -1;
        switch (kind.role) {
        case ENTRY_ELEMENT: return element(kind, name);
        case ENTRY_PORT: return port();
        case ENTRY_REQUEST: return request();
        case ENTRY_NORMALIZE: return normalize(name, c2);
        case ENTRY_END:
            ended_ = true;
            n_.text_end = entry_.begin;
            end_line_ = entry_.line;
            end_column_ = entry_.column;
            more_ = sc_.next(&tok_);
            return false;
        case ENTRY_HELP:
            n_.help = true;
            n_.text_end = entry_.end;
            more_ = false;
            return false;
        case ENTRY_TRACE: return trace();
        case ENTRY_VALUE: return value();
        case ENTRY_NEGATE: negate_ = true; return true;
        case ENTRY_UNRECOGNIZED: break;
        }
        error(entry_, "unknown entry '" + entry_.text + "'", unknown_hint(entry_.text));
        return false;
    }

    bool element(const EntryKind& kind, const std::string& name) {
        const std::string cut = name.substr(0, NAME_CHARS);
        if (name.size() > static_cast<size_t>(NAME_CHARS))
            add(SEVERITY_WARNING, entry_.line, entry_.column,
                "name '" + name + "' is cut to " + std::to_string(NAME_CHARS) + " characters: '" + cut + "'");
        auto [it, fresh] = cut_names_.insert({cut, name});
        if (!fresh && it->second != name) {
            error(entry_,
                  "'" + name + "' and '" + it->second + "' are one symbol after the cut to " +
                      std::to_string(NAME_CHARS) + " characters, '" + cut + "'",
                  "names keep " + std::to_string(NAME_CHARS) + " characters: make them differ earlier");
            return false;
        }
        CircuitElement e{&kind, cut, name, {0, 0, 0, 0}, false, 0.0, entry_.line, entry_.column};
        for (int k = 0; k < kind.operands; ++k)
            if (!label(&e.node[k])) return false;
        const bool negated = negate_;
        negate_ = false;
        const ExpansionCost cost = engine_expansion_cost(kind.expansion, negated);
        generated_ += cost.generated_nodes;
        passive_ += cost.passive_edges;
        active_ += cost.active_edges;
        // The value a v entry gave before it (the reader's scratch slot) becomes its own.
        e.has_value = pending_value_ != 0.0;
        e.value = pending_value_;
        pending_value_ = 0.0;
        EngineElement engine{kind.expansion, cut, {e.node[0], e.node[1], e.node[2], e.node[3]}, e.value};
        engine.negated = negated;
        n_.circuit.elements.push_back(engine);
        n_.elements.push_back(e);
        value_target_ = static_cast<int>(n_.elements.size()) - 1;
        return true;
    }

    bool port() {
        if (n_.has_port) {
            error(entry_, text_format("a second port designator: the first is on line %d", n_.port_line),
                  "a netlist has exactly one f entry");
            return false;
        }
        n_.has_port = true;
        n_.port_line = entry_.line;
        n_.port_column = entry_.column;
        for (int k = 0; k < 4; ++k)
            if (!label(&n_.port_labels[k])) return false;
        port_at_ = static_cast<int>(n_.circuit.elements.size());
        return true;
    }

    bool request() {
        NToken t;
        if (!operand(&t, "a parameter name")) return false;
        const int row = catalogue_row_of_name(t.text.c_str());
        if (row < 0) {
            std::vector<std::string> names(parameter_name, parameter_name + 2 * CATALOGUE_ROWS);
            std::string near = nearest_word(t.text, names, 2);
            error(t, "unknown parameter '" + t.text + "'",
                  near.empty() ? "the names are g11..g22 h11..h22 y11..y22 z11..z22 A B C D a b c d "
                                 "s11..s22 f11..f22"
                               : "did you mean " + near + "?");
            return false;
        }
        n_.parameters.push_back(row);
        return true;
    }

    bool normalize(const std::string& name, char c2) {
        NToken t;
        if (c2 == '\0') {
            if (!operand(&t, "a reference mode")) return false;
            if (!all_digits(t.text)) {
                error(t, "reference mode '" + t.text + "' is not a number", "n 0 (Y0), n 1 (Z0), n 2 (unity)");
                return false;
            }
            n_.reference_given = true;
            n_.reference_mode = engine_native_integer(t.text);
            return true;
        }
        if (c2 == '1' || c2 == '2') {
            EngineNetwork network{c2 == '1' ? 0 : 1, {0, 0}, static_cast<int>(n_.circuit.elements.size())};
            if (!label(&network.label[0]) || !label(&network.label[1])) return false;
            n_.circuit.networks.push_back(network);
            return true;
        }
        error(entry_, "unknown entry '" + name + "'", "did you mean n1 or n2 (reference networks)?");
        return false;
    }

    bool trace() {
        NToken t;
        if (!operand(&t, "a trace bitmap")) return false;
        if (!all_digits(t.text)) {
            error(t, "trace bitmap '" + t.text + "' is not a number");
            return false;
        }
        n_.trace |= static_cast<uint32_t>(engine_native_integer(t.text));
        return true;
    }

    bool value() {
        NToken t;
        if (!operand(&t, "a number")) return false;
        if (!plain_number(t.text)) {
            bool letters = !t.text.empty() && (std::isdigit(static_cast<unsigned char>(t.text[0])) ||
                                               t.text[0] == '.' || t.text[0] == '-' || t.text[0] == '+');
            if (letters)
                error(t, "number '" + t.text + "' is followed by letters: it would read as " + read_as(t.text),
                      "write it with an exponent (10meg as 10e6, 4.7k as 4.7e3), or use a SPICE file, "
                      "which understands suffixes");
            else
                error(t, "'" + t.text + "' is not a number: a v entry gives the value of the element before it",
                      "write it as 4.7e3 or 10e-9");
            return false;
        }
        const double v = engine_native_number(t.text);
        if (value_target_ == RESERVED_BRANCH) {
            n_.circuit.reserved_value = v;
            return true;
        }
        if (value_target_ < 0) {
            pending_value_ = v;
            return true;
        }
        CircuitElement& e = n_.elements[static_cast<size_t>(value_target_)];
        e.has_value = v != 0.0;
        e.value = v;
        n_.circuit.elements[static_cast<size_t>(value_target_)].value = v;
        return true;
    }

    // Skips to this netlist's end entry, so that the next netlist is read from its start.
    void skip_to_end() {
        while (more_) {
            more_ = sc_.next(&tok_);
            if (!more_) break;
            if (entry_kind_of(tok_.text[0], tok_.text.size() > 1 ? tok_.text[1] : '\0').role == ENTRY_END) {
                ended_ = true;
                n_.text_end = tok_.begin;
                more_ = sc_.next(&tok_);
                break;
            }
        }
    }

    // Ports: from the additions, else the f entry; checked against the elements.
    void resolve_ports() {
        const NativeAdditions& o = additions_;
        int port[4];
        for (int k = 0; k < 4; ++k) port[k] = n_.port_labels[k];
        for (int p = 0; p < 2 && !n_.failed; ++p) {
            if (!o.port[p].given) continue;
            const std::string* pair[2] = {&o.port[p].plus, &o.port[p].minus};
            for (int k = 0; k < 2; ++k) {
                if (!all_digits(*pair[k]) || std::atoi(pair[k]->c_str()) > LABEL_MAX) {
                    add(SEVERITY_ERROR, 0, 0,
                        "--port" + std::to_string(p + 1) + ": '" + *pair[k] +
                            "' is no node label of a native netlist (0 to 999)");
                    continue;
                }
                port[2 * p + k] = std::atoi(pair[k]->c_str());
            }
        }
        const bool both = o.port[0].given && o.port[1].given;
        if (!n_.failed && !n_.help && !both && !n_.has_port) {
            const bool one = o.port[0].given || o.port[1].given;
            add(SEVERITY_ERROR, ended_ ? end_line_ : sc_.line, ended_ ? end_column_ : sc_.column,
                one ? "the netlist has no port designator, and the command line gives only one port"
                    : "the netlist has no port designator (f entry)",
                "f 1 0 2 0 makes (1, 0) port 1 and (2, 0) port 2; or give --port1 P,N and --port2 P,N");
        }
        if (!n_.failed && !n_.help) {
            std::set<int> touched;
            for (const CircuitElement& e : n_.elements)
                for (int k = 0; k < e.kind->operands; ++k) touched.insert(e.node[k]);
            for (int k = 0; k < 4; ++k) {
                if (touched.count(port[k])) continue;
                const bool option = o.port[k / 2].given;
                add(SEVERITY_ERROR, option ? 0 : n_.port_line, option ? 0 : n_.port_column,
                    text_format("port %d is on node %d, which no element touches", k / 2 + 1, port[k]),
                    "a port joins two nodes of the network: check the labels of the f entry");
                break;
            }
        }
        for (int k = 0; k < 4; ++k) n_.port_labels[k] = port[k];
        n_.has_port = n_.has_port || both;
        // Ports the additions give stand after every element, where the reader met them.
        if (o.port[0].given || o.port[1].given) port_at_ = static_cast<int>(n_.circuit.elements.size());
    }

    // The additions' entries join the netlist's own.
    void complete_circuit() {
        n_.circuit.scratch_value = pending_value_;
        for (int k = 0; k < 4; ++k) n_.circuit.port[k] = n_.port_labels[k];
        n_.circuit.port_at = port_at_;
        for (const std::string& name : additions_.parameters)
            n_.parameters.push_back(catalogue_row_of_name(name.c_str()));
        n_.trace |= additions_.trace;
        if (additions_.reference_given) {
            n_.reference_given = true;
            n_.reference_mode = additions_.reference_mode;
        }
    }

    const std::string& file_;
    const std::string& text_;
    Scanner& sc_;
    const NativeAdditions& additions_;
    NativeNetlist n_;
    NToken tok_;
    NToken entry_;
    bool more_ = true;
    bool ended_ = false;
    int end_line_ = 0;
    int end_column_ = 0;
    std::set<int> labels_;
    int generated_ = 0;
    int passive_ = 0;
    int active_ = 0;
    bool negate_ = false;
    // The element a v entry gives its value to; -1: the next one stored;
    // before any other entry, the branch the reader reserves for the x edge.
    static constexpr int RESERVED_BRANCH = -2;
    int value_target_ = RESERVED_BRANCH;
    double pending_value_ = 0;  // the value given before it
    int port_at_ = 1 << 30;
    std::map<std::string, std::string> cut_names_;  // cut name -> name as written
};

}  // namespace

std::vector<NativeNetlist> native_scan(const std::string& file, const std::string& text, const NativeAdditions& o) {
    std::vector<NativeNetlist> result;
    Scanner sc{text};
    NToken tok;
    bool more = sc.next(&tok);
    while (more) {
        NetlistScan scan(file, text, sc, o);
        NativeNetlist n = scan.scan(tok, &more);
        const bool help = n.help;
        result.push_back(std::move(n));
        if (help) break;
        if (more) tok = scan.next_token();
    }
    return result;
}
