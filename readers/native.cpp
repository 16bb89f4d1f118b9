// Native netlists in the front end: the scan, its checks and the text given to the reader.
#include "readers/native.h"

#include <cctype>
#include <cstdlib>
#include <map>
#include <set>

#include "engine/engine.h"
#include "readers/diagnostics.h"
#include "readers/messages.h"

namespace {

// Splits native netlist text into tokens, then turns each netlist in it into a list of diagnostics
// and the circuit handed to the engine. native_scan walks the text with a single Scanner, whose
// position carries over from one netlist to the next, and makes a fresh NetlistScan for each. That
// scan takes an entry's first token from tok_, lets the handler for its role pull the operands,
// and tests the size limits after each entry that lets the scan go on. An error sets failed, which
// stops the entries; the ports and the caller's additions are merged only once the entries are
// done.
bool separator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ';'; }

// On success of Scanner::next the text holds at least one character, so callers may read text[0].
// The range from begin to end can be longer than the text, since it covers comments inside or
// directly after the token.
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
    // Held by reference: the text must outlive the scanner.
    const std::string& t;
    size_t pos = 0;
    int line = 1;
    int column = 1;
    bool open_comment = false;  // the text ended inside a comment
    int open_depth = 0;         // and this many comments were open
    int comment_line = 0;
    int comment_column = 0;

    // The one place where pos moves, so that line and column stay in step with it. Columns count
    // bytes, and a tab counts as one. The caller makes sure pos is inside the text.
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
        // Comments nest: "{a{b}c}" goes to depth 2, back to 1 at the first "}" and ends at the
        // second. The start is saved here because an unclosed comment is reported at its outermost
        // brace.
        int depth = 0;
        int l = line, c = column;
        while (pos < t.size()) {
            char ch = t[pos];
            advance();
            if (ch == '{') ++depth;
            if (ch == '}' && --depth == 0) return true;
        }
        // The text ran out. For "{a{b}" the depth is still 1, the number of closing braces that
        // would be needed. pos is now at the end, so the next call of next() returns false.
        open_comment = true;
        open_depth = depth;
        comment_line = l;
        comment_column = c;
        return false;
    }
    // Reads the next token, or returns false at the end of the text and leaves *tok as it was.
    // "r{note}1" gives the single token "r1", while "r {note} 1" gives two, because there
    // separators end the first. A "}" outside a comment is an ordinary character.
    bool next(NToken* tok) {
        for (;;) {
            while (pos < t.size() && separator(t[pos])) advance();
            if (pos < t.size() && t[pos] == '{') {
                skip_comment();
                continue;
            }
            // Neither a separator nor a comment is left at pos, so the token starts here or the
            // text has ended.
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
            // Tested only when one more character would be added, so a token of exactly TOKEN_CAP
            // - 1 characters followed by a separator loses nothing. In a longer run one byte is
            // dropped and the rest comes back as the next token.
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

// Signs, points and the empty string are refused, so a text that passes is a non-negative whole
// number, though it may have any length.
bool all_digits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// A number as the reader reads it exactly: sign, digits, point, exponent.
bool plain_number(const std::string& s) {
    // Accepts "5.", ".5" and "-1e-3"; refuses "." and "1e", where a digit is required, and "4k7",
    // where i stops at the "k" short of the end.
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
    // Used for the wording of a diagnostic only. Copying stops at the first character that is
    // neither digit nor point, so "4k7" gives "4" and not "47"; a text with nothing to keep gives
    // "0".
    size_t i = 0;
    std::string kept;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) kept += s[i++];
    while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.')) kept += s[i++];
    return kept.empty() ? "0" : kept;
}

// The candidates for the nearest-word hint, built once on the first call. They play no part in
// recognizing an entry, which entry_kind_of does.
const std::vector<std::string>& entry_words() {
    static const std::vector<std::string> words = {"r", "l",     "c",  "g", "y",  "z", "gm", "gy",
                                                   "o", "opamp", "u",  "b", "rm", "m", "f",  "p",
                                                   "n", "n1",    "n2", "t", "v",  "x", "h",  "end"};
    return words;
}

// An unknown entry (its token, the entry word nearest to it) with the hint its first letter calls for.
using UnknownEntry = ReaderCode<std::string, std::string>;
// The first letter, in either case, takes precedence over the nearest word, which serves only when
// no letter rule applies. Each with() changes the hint alone; the code and its two arguments stay
// the same.
UnknownEntry unknown_entry(const std::string& token, const std::string& near) {
    const UnknownEntry code = DC_NATIVE_UNKNOWN_ENTRY;
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(token[0])));
    switch (c) {
    case 'k': return code.with(DP_NATIVE_COUPLING);
    case 'i': return code.with(DP_NATIVE_CURRENT_SOURCE);
    case 'd':
    case 'q':
    case 'j': return code.with(DP_NATIVE_TRANSISTOR);
    case 's': return code.with(DP_NATIVE_REQUEST);
    case 'a': return code.with(DP_NATIVE_UNIT_ELEMENT);
    case '.':
    case '*': return code.with(DP_NATIVE_SPICE_TEXT);
    default: break;
    }
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+') return code.with(DP_NATIVE_NUMBER_FIRST);
    return near.empty() ? code : code.with(DP_NATIVE_ENTRY_NEAR);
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
        // The first token was already read by the caller, as the scanner has no way to step back.
        // For the same reason the end entry reads one token ahead and leaves it in tok_ for
        // next_token().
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
        // After an error the rest of this netlist is passed over without checks. more_ can still
        // be true here although the text ran out in the middle of an entry; the next read in
        // skip_to_end then clears it.
        if (n_.failed && !ended_) skip_to_end();
        if (!ended_ && !n_.help && !n_.failed) {
            if (sc_.open_comment) add(sc_.comment_line, sc_.comment_column, DC_NATIVE_UNCLOSED_COMMENT);
            add(sc_.line, sc_.column, DC_NATIVE_NO_END);
        }
        // The look-ahead after an end entry may itself run into an unclosed comment. That comment
        // lies behind this netlist, so it is counted only when no end entry was found.
        n_.closed_comment = !ended_ && sc_.open_comment ? sc_.open_depth : 0;
        // Must come before complete_circuit, which copies the port labels and port_at_ settled
        // here.
        resolve_ports();
        complete_circuit();
        *more = more_;
        return n_;
    }

    // The token after the netlist: the first of the next one.
    const NToken& next_token() const { return tok_; }

private:
    template <class... A>
    void add(int line, int column, ReaderCode<A...> code, const A&... a) {
        n_.diagnostics.push_back(reader_diagnostic(code, file_, line, column, a...));
        // Only the severity of the code's row decides: warnings and notes are recorded and the
        // scan goes on.
        if (n_.diagnostics.back().severity == SEVERITY_ERROR) n_.failed = true;
    }
    template <class... A>
    void at(const NToken& t, ReaderCode<A...> code, const A&... a) {
        add(t.line, t.column, code, a...);
    }

    // Reads one operand token; false (after an error) at the end of the text.
    bool operand(NToken* t, ReaderPhrase<> what) {
        // There is no token to point at when the text has ended, so the diagnostic stands at the
        // entry that lacks the operand.
        if (!sc_.next(t)) {
            at(entry_, DC_NATIVE_MISSING_OPERAND, entry_.text, reader_phrase(what));
            return false;
        }
        return true;
    }

    // Reads a node label from 0 to LABEL_MAX. On false the diagnostic has been added and *value is
    // untouched.
    bool label(int* value) {
        NToken t;
        if (!operand(&t, DP_NATIVE_A_LABEL)) return false;
        if (!all_digits(t.text)) {
            at(t, DC_NATIVE_LABEL_NOT_NUMBER, t.text, LABEL_MAX);
            return false;
        }
        // Significant digits are counted before the conversion, so a long run of digits never
        // reaches atoi. "0012" has two and is converted to 12; "12345" has five and is refused at
        // once; "000" has none (npos) and is label 0.
        size_t digits = t.text.find_first_not_of('0');
        if ((digits != std::string::npos && t.text.size() - digits > 3) || std::atoi(t.text.c_str()) > LABEL_MAX) {
            at(t, DC_NATIVE_LABEL_RANGE, t.text, LABEL_MAX);
            return false;
        }
        *value = std::atoi(t.text.c_str());
        // A set, so a label used by several entries counts as one node towards the limit. Labels
        // of port and network entries count too.
        labels_.insert(*value);
        return true;
    }

    // The limits after each entry, as the reader tests them.
    void check_limits(const NToken& entry) {
        // Nodes are the distinct labels plus those the elements' expansions generate. The bounds
        // are inclusive: LABEL_NODE_BOUND - 2 nodes still pass. At most one limit is reported for
        // an entry.
        const int nodes = static_cast<int>(labels_.size()) + generated_;
        if (nodes > LABEL_NODE_BOUND - 2)
            at(entry, DC_NATIVE_NODE_LIMIT, nodes, static_cast<int>(labels_.size()), generated_, LABEL_NODE_BOUND - 2);
        else if (passive_ > PASSIVE_BOUND - 2)
            at(entry, DC_NATIVE_ONE_PORT_LIMIT, passive_, PASSIVE_BOUND - 2);
        else if (active_ > ACTIVE_BOUND - 1)
            at(entry, DC_NATIVE_TWO_PORT_LIMIT, active_, ACTIVE_BOUND - 1);
    }

    // One entry, from its first token in tok_; false when the scan of the netlist stops.
    bool entry() {
        // Kept apart from tok_ because the end entry overwrites tok_ with the look-ahead, while
        // diagnostics and end positions still need the entry itself.
        entry_ = tok_;
        std::string name = entry_.text;
        if (name.size() > static_cast<size_t>(TOKEN_CAP - 1)) name = name.substr(0, TOKEN_CAP - 1);
        const char c1 = name[0];
        const char c2 = name.size() > 1 ? name[1] : '\0';
        // The first two characters alone choose the kind; '\0' stands for a missing second one.
        const EntryKind& kind = entry_kind_of(c1, c2);
        // A value entry gives the value of the element just entered; any
        // other entry moves its target to the next element stored.
        if (kind.role != ENTRY_VALUE) value_target_ = -1;
        // A handler returns true to go on with the next entry. False does not always mean an
        // error: end and help also stop the scan, without setting failed.
        switch (kind.role) {
        case ENTRY_ELEMENT: return element(kind, name);
        case ENTRY_PORT: return port();
        case ENTRY_REQUEST: return request();
        case ENTRY_NORMALIZE: return normalize(name, c2);
        case ENTRY_END:
            ended_ = true;
            // The netlist's text stops before its end entry, whereas for help it includes the
            // entry.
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
        // Stays set over entries of other kinds until the next element takes it; a second one
        // before that element changes nothing.
        case ENTRY_NEGATE: negate_ = true; return true;
        case ENTRY_UNRECOGNIZED: break;
        }
        // Suggests an entry word at most two edits away; near is empty when there is none.
        const std::string near = nearest_word(entry_.text, entry_words(), 2);
        at(entry_, unknown_entry(entry_.text, near), entry_.text, near);
        return false;
    }

    // Stores one element in both element lists, or in neither when a label fails.
    bool element(const EntryKind& kind, const std::string& name) {
        const std::string cut = name.substr(0, NAME_CHARS);
        if (name.size() > static_cast<size_t>(NAME_CHARS)) at(entry_, DC_NATIVE_NAME_CUT, name, NAME_CHARS, cut);
        // Two different names with the same first NAME_CHARS characters would become one, so the
        // second is refused. Repeating the very same name is accepted here.
        auto [it, fresh] = cut_names_.insert({cut, name});
        if (!fresh && it->second != name) {
            at(entry_, DC_NATIVE_NAMES_MERGE, name, it->second, NAME_CHARS, cut);
            return false;
        }
        CircuitElement e{&kind, cut, name, {0, 0, 0, 0}, false, 0.0, entry_.line, entry_.column};
        // Nodes beyond the kind's operand count keep the 0 they were given above.
        for (int k = 0; k < kind.operands; ++k)
            if (!label(&e.node[k])) return false;
        const bool negated = negate_;
        negate_ = false;
        // Counts what the expansion will need, negation included, so that check_limits can judge
        // the size while the netlist is still being read.
        const ExpansionCost cost = engine_expansion_cost(kind.expansion, negated);
        generated_ += cost.generated_nodes;
        passive_ += cost.passive_edges;
        active_ += cost.active_edges;
        // The value a v entry gave before it (the reader's scratch slot) becomes its own.
        e.has_value = pending_value_ != 0.0;
        e.value = pending_value_;
        // Cleared so that the value serves this one element and not those after it.
        pending_value_ = 0.0;
        EngineElement engine{kind.expansion, cut, {e.node[0], e.node[1], e.node[2], e.node[3]}, e.value};
        engine.negated = negated;
        // The two lists grow together and share their indices: value() writes to both through
        // value_target_.
        n_.circuit.elements.push_back(engine);
        n_.elements.push_back(e);
        value_target_ = static_cast<int>(n_.elements.size()) - 1;
        return true;
    }

    bool port() {
        if (n_.has_port) {
            at(entry_, DC_NATIVE_SECOND_PORT, n_.port_line);
            return false;
        }
        n_.has_port = true;
        n_.port_line = entry_.line;
        n_.port_column = entry_.column;
        for (int k = 0; k < 4; ++k)
            if (!label(&n_.port_labels[k])) return false;
        // The number of elements stored so far, which records where among them the port entry
        // stood.
        port_at_ = static_cast<int>(n_.circuit.elements.size());
        return true;
    }

    bool request() {
        NToken t;
        if (!operand(&t, DP_NATIVE_A_PARAMETER)) return false;
        const int row = catalogue_row_of_name(t.text.c_str());
        if (row < 0) {
            // The table holds two names for each catalogue row, and both are offered as
            // candidates.
            std::vector<std::string> names(parameter_name, parameter_name + 2 * CATALOGUE_ROWS);
            std::string near = nearest_word(t.text, names, 2);
            const ReaderCode<std::string, std::string> code = DC_NATIVE_UNKNOWN_PARAMETER;
            at(t, near.empty() ? code : code.with(DP_NATIVE_PARAMETER_NEAR), t.text, near);
            return false;
        }
        // Requests are kept in the order written, and repeated ones are not merged.
        n_.parameters.push_back(row);
        return true;
    }

    // The character after the first letter selects the form: none reads a mode number, where a
    // later entry replaces an earlier one; "1" or "2" reads two labels for network 0 or 1;
    // anything else is an unknown entry.
    bool normalize(const std::string& name, char c2) {
        NToken t;
        if (c2 == '\0') {
            if (!operand(&t, DP_NATIVE_A_MODE)) return false;
            if (!all_digits(t.text)) {
                at(t, DC_NATIVE_REFERENCE_NOT_NUMBER, t.text);
                return false;
            }
            n_.reference_given = true;
            n_.reference_mode = engine_native_integer(t.text);
            return true;
        }
        if (c2 == '1' || c2 == '2') {
            // The last field is the count of elements before this entry, the same kind of position
            // as port_at_.
            EngineNetwork network{c2 == '1' ? 0 : 1, {0, 0}, static_cast<int>(n_.circuit.elements.size())};
            if (!label(&network.label[0]) || !label(&network.label[1])) return false;
            n_.circuit.networks.push_back(network);
            return true;
        }
        at(entry_, UnknownEntry(DC_NATIVE_UNKNOWN_ENTRY, DP_NATIVE_REFERENCE_ENTRY), name, std::string());
        return false;
    }

    bool trace() {
        NToken t;
        if (!operand(&t, DP_NATIVE_A_BITMAP)) return false;
        if (!all_digits(t.text)) {
            at(t, DC_NATIVE_TRACE_NOT_NUMBER, t.text);
            return false;
        }
        // Bitmaps of several entries are joined: 1 and then 4 give 5.
        n_.trace |= static_cast<uint32_t>(engine_native_integer(t.text));
        return true;
    }

    // Where the number goes depends on what came before. A v that opens the netlist sets the
    // reserved branch, one right after an element sets that element, and one after, say, the f
    // entry waits in pending_value_ for the next element. Of several in a row the last one counts.
    bool value() {
        NToken t;
        if (!operand(&t, DP_NATIVE_A_NUMBER)) return false;
        if (!plain_number(t.text)) {
            // A text that starts like a number is reported together with the part read_as keeps of
            // it, "4" for "4k7"; any other text is simply not a number.
            bool letters = !t.text.empty() && (std::isdigit(static_cast<unsigned char>(t.text[0])) ||
                                               t.text[0] == '.' || t.text[0] == '-' || t.text[0] == '+');
            if (letters)
                at(t, DC_NATIVE_NUMBER_LETTERS, t.text, read_as(t.text));
            else
                at(t, DC_NATIVE_NOT_A_NUMBER, t.text);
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
        // Zero counts as no value, as it does for a pending value in element().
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
            // Every token is tested, operands included, because after an error it is no longer
            // known where entries begin.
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
        // An option replaces only its own pair, so one option can be combined with an f entry that
        // supplies the other port.
        for (int p = 0; p < 2 && !n_.failed; ++p) {
            if (!o.port[p].given) continue;
            const std::string* pair[2] = {&o.port[p].plus, &o.port[p].minus};
            for (int k = 0; k < 2; ++k) {
                if (!all_digits(*pair[k]) || std::atoi(pair[k]->c_str()) > LABEL_MAX) {
                    // An option has no place in the file, hence line and column 0. The second
                    // label of the pair is still checked after a bad first one.
                    add(0, 0, DC_NATIVE_PORT_OPTION_LABEL, p + 1, *pair[k]);
                    continue;
                }
                // The four labels lie in the order port 1 plus, port 1 minus, port 2 plus, port 2
                // minus; the minus label of port 2 (p = 1, k = 1) is at index 3.
                port[2 * p + k] = std::atoi(pair[k]->c_str());
            }
        }
        const bool both = o.port[0].given && o.port[1].given;
        if (!n_.failed && !n_.help && !both && !n_.has_port) {
            const bool one = o.port[0].given || o.port[1].given;
            // The missing port is reported at the end entry, or where the text stopped if there
            // was none.
            add(ended_ ? end_line_ : sc_.line, ended_ ? end_column_ : sc_.column,
                one ? ReaderCode<>(DC_NATIVE_ONE_PORT_OPTION) : ReaderCode<>(DC_NATIVE_NO_PORT));
        }
        if (!n_.failed && !n_.help) {
            // Collects the nodes elements are connected to. labels_ would not do, since it also
            // holds the labels of the port entry itself.
            std::set<int> touched;
            for (const CircuitElement& e : n_.elements)
                for (int k = 0; k < e.kind->operands; ++k) touched.insert(e.node[k]);
            for (int k = 0; k < 4; ++k) {
                if (touched.count(port[k])) continue;
                const bool option = o.port[k / 2].given;
                add(option ? 0 : n_.port_line, option ? 0 : n_.port_column, DC_NATIVE_PORT_UNTOUCHED, k / 2 + 1,
                    port[k]);
                // Only the first unconnected label is reported.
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
        // A value that no element followed is still passed on, as the scratch value.
        n_.circuit.scratch_value = pending_value_;
        for (int k = 0; k < 4; ++k) n_.circuit.port[k] = n_.port_labels[k];
        n_.circuit.port_at = port_at_;
        for (const std::string& name : additions_.parameters)
            n_.parameters.push_back(catalogue_row_of_name(name.c_str()));
        // Trace bits of the additions are added to the netlist's own, while their reference mode
        // below replaces the one it gave.
        n_.trace |= additions_.trace;
        if (additions_.reference_given) {
            n_.reference_given = true;
            n_.reference_mode = additions_.reference_mode;
        }
    }

    // The references are not copies: the file name, text, scanner and additions must outlive the
    // scan.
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
    // Stays at this value when neither an f entry nor an option gives a port.
    int port_at_ = 1 << 30;
    std::map<std::string, std::string> cut_names_;  // cut name -> name as written
};

}  // namespace

// Returns the netlists in the order of the text, those with errors included; a text with only
// separators and comments gives an empty list. The same additions apply to each netlist.
std::vector<NativeNetlist> native_scan(const std::string& file, const std::string& text, const NativeAdditions& o) {
    std::vector<NativeNetlist> result;
    Scanner sc{text};
    NToken tok;
    bool more = sc.next(&tok);
    while (more) {
        // A new scan for each netlist, so that labels, limits and cut names of one do not count
        // against the next.
        NetlistScan scan(file, text, sc, o);
        NativeNetlist n = scan.scan(tok, &more);
        // Read before n is moved into the result.
        const bool help = n.help;
        result.push_back(std::move(n));
        if (help) break;
        if (more) tok = scan.next_token();
    }
    return result;
}
