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

enum Kind { TWO_PORT, MUTUAL, GYRATOR, PORT, REQUEST, ONE_PORT, NORMALIZE, END, HELP, TRACE, VALUE, NEGATE, UNKNOWN };

// The reader's own table of entry kinds decides.
Kind kind_of(char c1, char c2) {
    const EntryKind& k = entry_kind_of(c1, c2);
    switch (k.role) {
    case ENTRY_ONE_PORT: return ONE_PORT;
    case ENTRY_TWO_PORT:
        return k.expansion == EXPAND_MUTUAL ? MUTUAL : k.expansion == EXPAND_GYRATOR ? GYRATOR : TWO_PORT;
    case ENTRY_PORT: return PORT;
    case ENTRY_REQUEST: return REQUEST;
    case ENTRY_NORMALIZE: return NORMALIZE;
    case ENTRY_END: return END;
    case ENTRY_HELP: return HELP;
    case ENTRY_TRACE: return TRACE;
    case ENTRY_VALUE: return VALUE;
    case ENTRY_NEGATE: return NEGATE;
    case ENTRY_UNRECOGNIZED: break;
    }
    return UNKNOWN;
}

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

struct NetlistScan {
    NativeNetlist n;
    std::string file;
    std::set<int> labels;
    int generated = 0;
    int passive = 0;
    int active = 0;
    bool negate = false;
    bool request_seen = false;
    std::map<std::string, std::string> cut_names;  // cut name -> name as written
    std::vector<std::pair<size_t, size_t>> blank;  // byte ranges of the f entry, when the command line replaces it

    void add(Severity s, int line, int column, const std::string& m, const std::string& h = "") {
        n.diagnostics.push_back(make_diagnostic(s, file, line, column, m, h));
        if (s == SEVERITY_ERROR) n.failed = true;
    }
    void error(const NToken& t, const std::string& m, const std::string& h = "") {
        add(SEVERITY_ERROR, t.line, t.column, m, h);
    }
};

}  // namespace

std::vector<NativeNetlist> native_scan(const std::string& file, const std::string& text, const NativeAdditions& o) {
    std::vector<NativeNetlist> result;
    Scanner sc{text};
    NToken tok;
    bool more = sc.next(&tok);
    while (more) {
        NetlistScan s;
        s.file = file;
        s.n.failed = false;
        s.n.help = false;
        s.n.has_port = false;
        s.n.first_line = tok.line;
        s.n.port_line = s.n.port_column = 0;
        for (int& l : s.n.port_labels) l = 0;
        const size_t begin = tok.begin;
        size_t stop = text.size();  // where the netlist's own text ends (its end entry, or the end of the text)
        bool ended = false;
        int end_line = 0, end_column = 0;
        // Reads one operand token; false (after an error) at the end of the text.
        auto operand = [&](NToken* t, const NToken& entry, const char* what) {
            if (!sc.next(t)) {
                s.error(entry, std::string("'") + entry.text + "' is missing " + what + " before the end of the input");
                return false;
            }
            return true;
        };
        auto label = [&](const NToken& entry, int* value, const NToken** where, NToken* t) {
            if (!operand(t, entry, "a node label")) return false;
            *where = t;
            if (!all_digits(t->text)) {
                s.error(*t, "node label '" + t->text + "' is not a number",
                        "native node labels are integers from 0 to " + std::to_string(LABEL_MAX) +
                            "; for named nodes use a SPICE file (.cir, or --spice)");
                return false;
            }
            size_t digits = t->text.find_first_not_of('0');
            if ((digits != std::string::npos && t->text.size() - digits > 3) ||
                std::atoi(t->text.c_str()) > LABEL_MAX) {
                s.error(*t,
                        "node label " + t->text + " is out of range: labels go from 0 to " + std::to_string(LABEL_MAX));
                return false;
            }
            *value = std::atoi(t->text.c_str());
            s.labels.insert(*value);
            return true;
        };
        // The limits after each entry, as the reader tests them.
        auto check_limits = [&](const NToken& entry) {
            const int nodes = static_cast<int>(s.labels.size()) + s.generated;
            if (nodes > LABEL_NODE_BOUND - 2)
                s.error(entry,
                        text_format("this entry brings the netlist to %d nodes (%d labels, %d generated by "
                                    "u, b, rm, m and x), more than the %d a netlist can hold",
                                    nodes, static_cast<int>(s.labels.size()), s.generated, LABEL_NODE_BOUND - 2),
                        "the filter's message counts one more: the node it adds at the end");
            else if (s.passive > PASSIVE_BOUND - 2)
                s.error(entry,
                        text_format("this entry brings the netlist to %d one-port edges (with what u, b, "
                                    "rm, m and x generate), more than the %d a netlist can hold",
                                    s.passive, PASSIVE_BOUND - 2),
                        "the filter's message counts one more: the edge it reserves");
            else if (s.active > ACTIVE_BOUND - 1)
                s.error(entry, text_format("this entry brings the netlist to %d two-port edges (with what u, b, "
                                           "rm, m, gy and x generate), more than the %d a netlist can hold",
                                           s.active, ACTIVE_BOUND - 1));
        };

        while (more && !s.n.failed) {
            NToken entry = tok;
            std::string name = entry.text;
            if (name.size() > static_cast<size_t>(TOKEN_CAP - 1)) name = name.substr(0, TOKEN_CAP - 1);
            char c1 = name[0];
            char c2 = name.size() > 1 ? name[1] : '\0';
            Kind kind = kind_of(c1, c2);
            NToken t;
            const NToken* where = nullptr;
            if (kind == ONE_PORT || kind == TWO_PORT || kind == MUTUAL || kind == GYRATOR) {
                std::string cut = name.substr(0, NAME_CHARS);
                if (name.size() > static_cast<size_t>(NAME_CHARS))
                    s.add(SEVERITY_WARNING, entry.line, entry.column,
                          "name '" + name + "' is cut to " + std::to_string(NAME_CHARS) + " characters: '" + cut + "'");
                auto [it, fresh] = s.cut_names.insert({cut, name});
                if (!fresh && it->second != name) {
                    s.error(entry,
                            "'" + name + "' and '" + it->second + "' are one symbol after the cut to " +
                                std::to_string(NAME_CHARS) + " characters, '" + cut + "'",
                            "names keep " + std::to_string(NAME_CHARS) + " characters: make them differ earlier");
                    break;
                }
                NativeElement e{cut, 'r', {0, 0, 0, 0}, kind == ONE_PORT ? 2 : 4, entry.line, entry.column};
                switch (entry_kind_of(c1, c2).expansion) {
                case EXPAND_TRANSCONDUCTANCE: e.kind = letter_is_opamp(c1) ? 'o' : 'g'; break;
                case EXPAND_VCVS: e.kind = 'u'; break;
                case EXPAND_CCCS: e.kind = 'b'; break;
                case EXPAND_CCVS: e.kind = 'h'; break;
                case EXPAND_MUTUAL: e.kind = 'm'; break;
                case EXPAND_GYRATOR: e.kind = 'y'; break;
                default: e.kind = 'r'; break;
                }
                bool good = true;
                for (int k = 0; k < e.label_count && good; ++k) good = label(entry, &e.labels[k], &where, &t);
                if (!good) break;
                const bool negated = s.negate;
                s.negate = false;
                if (kind == ONE_PORT) {
                    s.passive += 1;
                    if (negated) s.generated += 2, s.passive += 2, s.active += 1;
                } else if (kind == MUTUAL) {
                    s.generated += 6, s.passive += 4, s.active += 6;
                } else if (kind == GYRATOR) {
                    s.active += 2;
                } else if (entry_kind_of(c1, c2).expansion == EXPAND_VCVS ||
                           entry_kind_of(c1, c2).expansion == EXPAND_CCCS) {
                    s.generated += 1, s.passive += 1, s.active += 2;
                } else if (entry_kind_of(c1, c2).expansion == EXPAND_CCVS) {
                    s.generated += 2, s.passive += 2, s.active += 3;
                } else {
                    s.active += 1;
                }
                s.n.elements.push_back(e);
            } else if (kind == PORT) {
                if (s.n.has_port) {
                    s.error(entry, text_format("a second port designator: the first is on line %d", s.n.port_line),
                            "a netlist has exactly one f entry");
                    break;
                }
                s.n.has_port = true;
                s.n.port_line = entry.line;
                s.n.port_column = entry.column;
                bool good = true;
                for (int k = 0; k < 4 && good; ++k) good = label(entry, &s.n.port_labels[k], &where, &t);
                if (!good) break;
                if (o.port[0].given || o.port[1].given) s.blank.push_back({entry.begin, t.end});
            } else if (kind == REQUEST) {
                if (!operand(&t, entry, "a parameter name")) break;
                if (catalogue_row_of_name(t.text.c_str()) < 0) {
                    std::vector<std::string> names(parameter_name, parameter_name + 2 * CATALOGUE_ROWS);
                    std::string near = nearest_word(t.text, names, 2);
                    s.error(t, "unknown parameter '" + t.text + "'",
                            near.empty() ? "the names are g11..g22 h11..h22 y11..y22 z11..z22 A B C D a b c d "
                                           "s11..s22 f11..f22"
                                         : "did you mean " + near + "?");
                    break;
                }
                s.request_seen = true;
            } else if (kind == NORMALIZE) {
                if (c2 == '\0') {
                    if (!operand(&t, entry, "a reference mode")) break;
                    if (!all_digits(t.text)) {
                        s.error(t, "reference mode '" + t.text + "' is not a number",
                                "n 0 (Y0), n 1 (Z0), n 2 (unity)");
                        break;
                    }
                } else if (c2 == '1' || c2 == '2') {
                    int l = 0;
                    if (!label(entry, &l, &where, &t) || !label(entry, &l, &where, &t)) break;
                } else {
                    s.error(entry, "unknown entry '" + name + "'", "did you mean n1 or n2 (reference networks)?");
                    break;
                }
            } else if (kind == END) {
                ended = true;
                stop = entry.begin;
                end_line = entry.line;
                end_column = entry.column;
                more = sc.next(&tok);
                break;
            } else if (kind == HELP) {
                s.n.help = true;
                stop = entry.end;
                more = false;
                break;
            } else if (kind == TRACE) {
                if (!operand(&t, entry, "a trace bitmap")) break;
                if (!all_digits(t.text)) {
                    s.error(t, "trace bitmap '" + t.text + "' is not a number");
                    break;
                }
            } else if (kind == VALUE) {
                if (!operand(&t, entry, "a number")) break;
                if (!plain_number(t.text)) {
                    bool letters = !t.text.empty() && (std::isdigit(static_cast<unsigned char>(t.text[0])) ||
                                                       t.text[0] == '.' || t.text[0] == '-' || t.text[0] == '+');
                    if (letters)
                        s.error(t,
                                "number '" + t.text + "' is followed by letters: it would read as " + read_as(t.text),
                                "write it with an exponent (10meg as 10e6, 4.7k as 4.7e3), or use a SPICE file, "
                                "which understands suffixes");
                    else
                        s.error(t,
                                "'" + t.text +
                                    "' is not a number: a v entry gives the value of the element "
                                    "before it",
                                "write it as 4.7e3 or 10e-9");
                    break;
                }
            } else if (kind == NEGATE) {
                s.negate = true;
            } else {
                s.error(entry, "unknown entry '" + entry.text + "'", unknown_hint(entry.text));
                break;
            }
            check_limits(entry);
            if (s.n.failed) break;
            more = sc.next(&tok);
        }
        if (s.n.failed && !ended) {
            // Skip to this netlist's end entry, so that the next netlist is read from its start.
            while (more) {
                more = sc.next(&tok);
                if (!more) break;
                NToken prev = tok;
                if (kind_of(prev.text[0], prev.text.size() > 1 ? prev.text[1] : '\0') == END) {
                    ended = true;
                    stop = prev.begin;
                    more = sc.next(&tok);
                    break;
                }
            }
        }
        if (!ended && !s.n.help && !s.n.failed) {
            if (sc.open_comment)
                s.add(SEVERITY_WARNING, sc.comment_line, sc.comment_column,
                      "comment opened here is never closed: it runs to the end of the input");
            s.add(SEVERITY_WARNING, sc.line, sc.column, "the netlist has no end entry: analysed as if it ended here",
                  "end every netlist with 'end'");
        }
        // Ports: from the command line, else the f entry.
        int port[4];
        for (int k = 0; k < 4; ++k) port[k] = s.n.port_labels[k];
        bool port_ok = s.n.has_port;
        for (int p = 0; p < 2 && !s.n.failed; ++p) {
            if (!o.port[p].given) continue;
            const std::string* pair[2] = {&o.port[p].plus, &o.port[p].minus};
            for (int k = 0; k < 2; ++k) {
                if (!all_digits(*pair[k]) || std::atoi(pair[k]->c_str()) > LABEL_MAX) {
                    s.add(SEVERITY_ERROR, 0, 0,
                          "--port" + std::to_string(p + 1) + ": '" + *pair[k] +
                              "' is no node label of a native netlist (0 to 999)");
                    continue;
                }
                port[2 * p + k] = std::atoi(pair[k]->c_str());
            }
        }
        if (!s.n.failed && !s.n.help && !(o.port[0].given && o.port[1].given) && !port_ok) {
            const bool one = o.port[0].given || o.port[1].given;
            s.add(SEVERITY_ERROR, ended ? end_line : sc.line, ended ? end_column : sc.column,
                  one ? "the netlist has no port designator, and the command line gives only one port"
                      : "the netlist has no port designator (f entry)",
                  "f 1 0 2 0 makes (1, 0) port 1 and (2, 0) port 2; or give --port1 P,N and --port2 P,N");
        }
        if (!s.n.failed && !s.n.help) {
            std::set<int> touched;
            for (const NativeElement& e : s.n.elements)
                for (int k = 0; k < e.label_count; ++k) touched.insert(e.labels[k]);
            for (int k = 0; k < 4; ++k) {
                if (touched.count(port[k])) continue;
                const bool option = o.port[k / 2].given;
                s.add(SEVERITY_ERROR, option ? 0 : s.n.port_line, option ? 0 : s.n.port_column,
                      text_format("port %d is on node %d, which no element touches", k / 2 + 1, port[k]),
                      "a port joins two nodes of the network: check the labels of the f entry");
                break;
            }
        }
        for (int k = 0; k < 4; ++k) s.n.port_labels[k] = port[k];
        s.n.has_port = s.n.has_port || (o.port[0].given && o.port[1].given);
        // The reader's text: the netlist up to its end, the command line's entries, then end.
        std::string feed = text.substr(begin, stop - begin);
        for (const auto& [from, to] : s.blank)
            for (size_t i = from; i < to && i < stop; ++i)
                if (feed[i - begin] != '\n') feed[i - begin] = ' ';
        if (!ended && sc.open_comment) feed += std::string(static_cast<size_t>(sc.open_depth), '}');
        feed += "\n";
        if (o.port[0].given || o.port[1].given)
            feed += text_format("f %d %d %d %d\n", port[0], port[1], port[2], port[3]);
        for (const std::string& p : o.parameters) feed += "p " + p + "\n";
        if (o.trace != 0) feed += text_format("t %u\n", o.trace);
        if (o.reference_given) feed += text_format("n %d\n", o.reference_mode);
        if (!s.n.help) feed += "end\n";
        s.n.feed = feed;
        result.push_back(s.n);
        if (s.n.help) break;
    }
    return result;
}
