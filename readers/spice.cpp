// SPICE reader: cards, subcircuit flattening, parameters, sources and ports.
//
// Reading goes in three steps. The text becomes cards: the first line is
// the title, comments are dropped, continuation lines join their card, and
// every token keeps its line and column. The cards are then walked from the
// top level down into every subcircuit instance, each element becoming one
// raw element with its nodes and value in the scope of its instance. Last,
// the independent sources are resolved: the two that define the ports are
// taken out, every other V source becomes a short (a chain of the inputs of
// the F and H elements that sense its current, or a merge of its two nodes)
// and every other I source an open; K cards become m elements in series
// with their inductors.
#include "readers/spice.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <map>
#include <numeric>
#include <set>

#include "readers/diagnostics.h"
#include "readers/spice_values.h"

namespace {

struct Token {
    std::string text;
    int line;
    int column;
};

struct Card {
    std::vector<Token> tok;
    std::string text;  // the card's text, lower case, continuation lines joined
    int line;
};

struct Subckt {
    std::string name;
    std::vector<std::string> pins;                              // lower case
    std::vector<std::pair<std::string, std::string>> defaults;  // lower-case name, expression
    std::vector<Card> body;
    int line;
};

// Parameters of one scope: expressions evaluated on first use.
struct ParamScope {
    const ParamScope* parent = nullptr;
    std::map<std::string, std::string> expression;
    std::map<std::string, double> value;
    std::set<std::string> evaluating;
};

// One instance level: how its names and nodes are written.
struct Scope {
    std::string path;                 // "", "X1", "X1.X3" as written
    std::string key;                  // lower case of path, with a trailing "." unless top level
    std::string suffix;               // "", "_X1", "_X1_X3": appended to element names for their symbols
    std::map<std::string, int> pins;  // lower-case pin name -> node
    ParamScope* params;
    int depth;
    std::vector<std::string> open;  // subcircuits being expanded, outermost first (lower case)
};

enum RawKind { RAW_R, RAW_L, RAW_C, RAW_G, RAW_E, RAW_F, RAW_H, RAW_K, RAW_V, RAW_I, RAW_OPAMP };

struct Raw {
    RawKind kind;
    std::string written;  // "R2", "X1.R2"
    std::string key;      // lower case of written
    std::string symbol;   // "R2", "R2_X1"
    std::vector<int> nodes;
    bool has_value = false;
    double value = 0.0;
    std::vector<std::string> refs;  // F, H: the sensed V source; K: the inductors (keys)
    std::vector<Token> ref_tokens;
    bool ac = false;  // V, I: an AC value is given
    int portnum = 0;  // V: portnum given
    bool z0_given = false;
    double z0 = 50.0;
    int line;
    int column;
};

// A function-local table, so that a run that reads no deck does not build it.
const std::vector<std::string>& skipped_commands() {
    static const std::vector<std::string> words = {
        ".ac",       ".dc",      ".tran",    ".op",     ".noise",   ".tf",      ".disto",  ".pz",      ".sens",
        ".sp",       ".four",    ".fourier", ".pss",    ".print",   ".plot",    ".probe",  ".save",    ".meas",
        ".measure",  ".width",   ".options", ".option", ".opt",     ".temp",    ".ic",     ".nodeset", ".backanno",
        ".model",    ".lib",     ".include", ".inc",    ".func",    ".csparam", ".step",   ".wave",    ".savebias",
        ".loadbias", ".net",     ".endl",    ".data",   ".enddata", ".param",   ".global", ".subckt",  ".ends",
        ".end",      ".control", ".endc",    ".title"};
    return words;
}

// Elements a deck may flatten into: ten times what the tables could take.
constexpr size_t MAX_FLAT_ELEMENTS = 1200;

struct Reader {
    const std::string& file;
    std::vector<Diagnostic>& diagnostics;
    bool failed = false;

    void add(Severity s, int line, int column, const std::string& message, const std::string& hint = "") {
        diagnostics.push_back(make_diagnostic(s, file, line, column, message, hint));
        if (s == SEVERITY_ERROR) failed = true;
    }
    void error(const Token& t, const std::string& m, const std::string& h = "") {
        add(SEVERITY_ERROR, t.line, t.column, m, h);
    }
    void warning(const Token& t, const std::string& m, const std::string& h = "") {
        add(SEVERITY_WARNING, t.line, t.column, m, h);
    }
    void note(const Token& t, const std::string& m, const std::string& h = "") {
        add(SEVERITY_NOTE, t.line, t.column, m, h);
    }
};

// ---- text to cards ----------------------------------------------------------

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }

// Splits one line's text (columns from first_column) into tokens: blanks and
// commas separate, "=" is a token of its own, braces and quotes hold
// blanks inside one token ('expr' becomes {expr}).
void tokenize(const std::string& s, int line, int first_column, std::vector<Token>* out) {
    size_t i = 0;
    int depth = 0;  // parentheses, inside which commas do not separate
    while (i < s.size()) {
        if (is_space(s[i]) || (s[i] == ',' && depth == 0)) {
            ++i;
            continue;
        }
        size_t start = i;
        std::string text;
        if (s[i] == '=') {
            out->push_back({"=", line, first_column + static_cast<int>(i)});
            ++i;
            continue;
        }
        while (i < s.size() && !is_space(s[i]) && !(s[i] == ',' && depth == 0) && s[i] != '=') {
            if (s[i] == '{') {
                int braces = 0;
                do {
                    if (s[i] == '{') ++braces;
                    if (s[i] == '}') --braces;
                    text += s[i++];
                } while (i < s.size() && braces > 0);
                continue;
            }
            if (s[i] == '\'' || s[i] == '"') {
                char quote = s[i++];
                std::string inner;
                while (i < s.size() && s[i] != quote) inner += s[i++];
                if (i < s.size()) ++i;
                text += quote == '\'' ? "{" + inner + "}" : inner;
                continue;
            }
            if (s[i] == '(') ++depth;
            if (s[i] == ')' && depth > 0) --depth;
            text += s[i++];
        }
        out->push_back({text, line, first_column + static_cast<int>(start)});
    }
}

// Where an end-of-line comment starts: ";" anywhere, "$" at the start or
// after a blank and before a blank or the end of the line.
size_t comment_start(const std::string& s) {
    int braces = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '{') ++braces;
        if (s[i] == '}' && braces > 0) --braces;
        if (braces > 0) continue;
        if (s[i] == ';') return i;
        if (s[i] == '$' && (i == 0 || is_space(s[i - 1])) && (i + 1 == s.size() || is_space(s[i + 1]))) return i;
    }
    return std::string::npos;
}

std::vector<Card> read_cards(const std::string& text, Reader& r, std::optional<std::string>* title) {
    std::vector<Card> cards;
    std::vector<std::string> lines;
    {
        std::string cur;
        for (size_t i = 0; i < text.size(); ++i) {
            char c = text[i];
            if (c == '\r') {
                if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
                lines.push_back(cur);
                cur.clear();
            } else if (c == '\n') {
                lines.push_back(cur);
                cur.clear();
            } else {
                cur += c;
            }
        }
        if (!cur.empty()) lines.push_back(cur);
    }
    for (size_t n = 0; n < lines.size(); ++n) {
        const int line = static_cast<int>(n) + 1;
        std::string s = lines[n];
        if (n == 0) {
            std::string t = s;
            while (!t.empty() && is_space(t.back())) t.pop_back();
            size_t k = 0;
            while (k < t.size() && is_space(t[k])) ++k;
            t = t.substr(k);
            if (lower_case(t.substr(0, 6)) == ".title") {
                t = t.substr(6);
                k = 0;
                while (k < t.size() && is_space(t[k])) ++k;
                t = t.substr(k);
            }
            *title = t;
            continue;
        }
        size_t cut = comment_start(s);
        if (cut != std::string::npos) s = s.substr(0, cut);
        size_t k = 0;
        while (k < s.size() && is_space(s[k])) ++k;
        if (k == s.size() || s[k] == '*') continue;
        if (s[k] == '+') {
            if (cards.empty()) {
                r.add(SEVERITY_ERROR, line, static_cast<int>(k) + 1, "continuation line with no card to continue");
                continue;
            }
            tokenize(s.substr(k + 1), line, static_cast<int>(k) + 2, &cards.back().tok);
            cards.back().text += ' ';
            cards.back().text += lower_case(s.substr(k + 1));
            continue;
        }
        Card c;
        c.line = line;
        tokenize(s.substr(k), line, static_cast<int>(k) + 1, &c.tok);
        c.text = lower_case(s.substr(k));
        if (!c.tok.empty()) cards.push_back(c);
    }
    return cards;
}

// ---- the deck -----------------------------------------------------------------

struct Deck {
    explicit Deck(Reader& reader) : r(reader) {}
    Reader& r;
    std::vector<Card> top;
    std::map<std::string, Subckt> subckts;
    std::set<std::string> globals;
    ParamScope global_params;
    std::vector<std::string> model_names;  // lower case, with their cards for the notes
    std::vector<Token> model_tokens;
    std::set<std::string> models_used;
    std::vector<std::pair<std::string, std::string>> outputs;  // v(a) / v(a,b) the deck prints, lower case
    std::vector<Token> output_cards;                           // the card of each output
    std::string tf_source;                                     // .tf's input source, lower case
    Token tf_token{"", 0, 0};

    // nodes
    std::vector<std::string> node_names{"0"};
    std::map<std::string, int> node_index{{"0", 0}};

    std::vector<Raw> raws;
    bool flattening_stopped = false;
    size_t instances = 0;
};

bool is_ground(const std::string& key) { return key == "0" || key == "gnd"; }

int node_of(Deck& d, const Scope& s, const std::string& written) {
    std::string key = lower_case(written);
    if (is_ground(key)) return 0;
    auto pin = s.pins.find(key);
    if (pin != s.pins.end()) return pin->second;
    std::string full = d.globals.count(key) ? key : s.key + key;
    auto it = d.node_index.find(full);
    if (it != d.node_index.end()) return it->second;
    int index = static_cast<int>(d.node_names.size());
    d.node_names.push_back(d.globals.count(key) || s.path.empty() ? written : s.path + "." + written);
    d.node_index[full] = index;
    return index;
}

bool param_value(Deck& d, ParamScope* scope, const std::string& name, double* v, std::string* error);

ParamLookup lookup_in(Deck& d, ParamScope* scope, std::string* error) {
    return [&d, scope, error](const std::string& name, double* v) {
        for (ParamScope* s = scope; s; s = const_cast<ParamScope*>(s->parent))
            if (s->value.count(name) || s->expression.count(name)) return param_value(d, s, name, v, error);
        return false;
    };
}

bool param_value(Deck& d, ParamScope* scope, const std::string& name, double* v, std::string* error) {
    auto known = scope->value.find(name);
    if (known != scope->value.end()) {
        *v = known->second;
        return true;
    }
    auto e = scope->expression.find(name);
    if (e == scope->expression.end()) return false;
    if (scope->evaluating.count(name)) {
        if (error->empty()) *error = "parameter '" + name + "' is defined in terms of itself";
        return false;
    }
    scope->evaluating.insert(name);
    std::string inner;
    std::string text = e->second;
    if (text.size() >= 2 && text.front() == '{' && text.back() == '}') text = text.substr(1, text.size() - 2);
    double value = spice_expression(text, lookup_in(d, scope, &inner), &inner);
    scope->evaluating.erase(name);
    if (!inner.empty()) {
        if (error->empty()) *error = "parameter '" + name + "': " + inner;
        return false;
    }
    scope->value[name] = value;
    *v = value;
    return true;
}

// The value of one token: a number with a suffix, {expression} or a parameter name.
bool value_of(Deck& d, const Scope& s, const Token& t, double* v) {
    std::string text = t.text;
    std::string error;
    if (!text.empty() && text.front() == '{') {
        std::string inner = text.size() >= 2 && text.back() == '}' ? text.substr(1, text.size() - 2) : text.substr(1);
        *v = spice_expression(inner, lookup_in(d, s.params, &error), &error);
        if (!error.empty()) {
            d.r.error(t, "cannot evaluate '" + text + "': " + error);
            return false;
        }
        return true;
    }
    SpiceNumber n = spice_number(text);
    if (n.ok && n.length == text.size()) {
        if (!n.surprise.empty()) d.r.warning(t, n.surprise, n.hint);
        *v = n.value;
        return true;
    }
    if (!n.ok) {
        double p = 0.0;
        if (lookup_in(d, s.params, &error)(lower_case(text), &p) && error.empty()) {
            *v = p;
            return true;
        }
        if (!error.empty()) {
            d.r.error(t, error);
            return false;
        }
    }
    d.r.error(t, "'" + text + "' is not a value", "write a number such as 4.7k or 10e-9, or {expression}");
    return false;
}

// Tokens after the fixed fields: positional ones and key=value pairs.
struct Fields {
    std::vector<Token> positional;
    std::vector<std::pair<std::string, Token>> keyed;  // lower-case key
    const Token* key(const std::string& k) const {
        for (const auto& [name, t] : keyed)
            if (name == k) return &t;
        return nullptr;
    }
};

Fields fields_of(const std::vector<Token>& tok, size_t from) {
    Fields f;
    for (size_t i = from; i < tok.size(); ++i) {
        if (i + 2 < tok.size() + 0 && tok[i + 1].text == "=") {
            f.keyed.push_back({lower_case(tok[i].text), tok[i + 2]});
            i += 2;
        } else if (tok[i].text != "=") {
            f.positional.push_back(tok[i]);
        }
    }
    return f;
}

bool is_number_like(const std::string& t) { return !t.empty() && (t.front() == '{' || spice_number(t).ok); }

void element(Deck& d, const Scope& s, const Card& c);

// ---- one card in one scope ----------------------------------------------------

Raw raw_of(const Scope& s, const Card& c, RawKind kind) {
    Raw w;
    w.kind = kind;
    const std::string& name = c.tok[0].text;
    w.written = s.path.empty() ? name : s.path + "." + name;
    w.key = s.key + lower_case(name);
    w.symbol = name + s.suffix;
    w.line = c.tok[0].line;
    w.column = c.tok[0].column;
    return w;
}

bool need_tokens(Deck& d, const Card& c, size_t count, const char* form) {
    if (c.tok.size() >= count) return true;
    d.r.error(c.tok[0], "'" + c.tok[0].text + "' is incomplete: the form is " + form);
    return false;
}

void passive(Deck& d, const Scope& s, const Card& c, RawKind kind) {
    static const char* forms[] = {"Rname n+ n- value", "Lname n+ n- value", "Cname n+ n- value"};
    if (!need_tokens(d, c, 3, forms[kind])) return;
    Raw w = raw_of(s, c, kind);
    w.nodes = {node_of(d, s, c.tok[1].text), node_of(d, s, c.tok[2].text)};
    Fields f = fields_of(c.tok, 3);
    const char* value_keys[] = {"r", "l", "c"};
    const char* long_keys[] = {"resistance", "inductance", "capacitance"};
    const Token* v = nullptr;
    if (kind == RAW_R && f.key("ac")) v = f.key("ac");
    if (!v) v = f.key(value_keys[kind]);
    if (!v) v = f.key(long_keys[kind]);
    if (!v) v = f.key("value");
    if (!v && !f.positional.empty()) {
        if (!is_number_like(f.positional[0].text)) {
            bool param = false;
            std::string name = lower_case(f.positional[0].text);
            for (const ParamScope* p = s.params; p && !param; p = p->parent)
                param = p->expression.count(name) > 0 || p->value.count(name) > 0;
            if (!param) {
                d.models_used.insert(lower_case(f.positional[0].text));
                d.r.error(f.positional[0],
                          "'" + c.tok[0].text + "' names a model ('" + f.positional[0].text +
                              "'): elements with models are not supported",
                          "give the element its value");
                return;
            }
        }
        v = &f.positional[0];
    }
    if (!v) {
        d.r.error(c.tok[0], "'" + c.tok[0].text + "' has no value", std::string("the form is ") + forms[kind]);
        return;
    }
    double value = 0.0;
    if (!value_of(d, s, *v, &value)) return;
    if (const Token* m = f.key("m")) {
        double mult = 1.0;
        if (!value_of(d, s, *m, &mult)) return;
        if (mult != 0.0) value = kind == RAW_C ? value * mult : value / mult;
    }
    for (const char* parasitic : {"rser", "rpar", "cpar", "lser", "rlshunt"})
        if (const Token* p = f.key(parasitic))
            d.r.warning(*p, std::string(parasitic) + " of '" + c.tok[0].text + "' is ignored",
                        "draw the parasitic element as an element of its own");
    w.has_value = true;
    w.value = value;
    d.raws.push_back(w);
}

bool behavioural(Deck& d, const Card& c, size_t from) {
    for (size_t i = from; i < c.tok.size(); ++i) {
        std::string t = lower_case(c.tok[i].text);
        for (const char* word : {"value", "poly", "table", "laplace", "vol", "cur", "freq"}) {
            if (t == word || t.rfind(std::string(word) + "(", 0) == 0) {
                d.r.error(c.tok[i],
                          "'" + c.tok[0].text + "' is a behavioural source ('" + c.tok[i].text +
                              "'): only linear controlled sources are supported",
                          "write the linear form: Ename n+ n- nc+ nc- gain");
                return true;
            }
        }
    }
    return false;
}

void controlled(Deck& d, const Scope& s, const Card& c, char letter) {
    if (letter == 'G' || letter == 'E') {
        if (behavioural(d, c, 3)) return;
        const char* form = letter == 'G' ? "Gname n+ n- nc+ nc- transconductance" : "Ename n+ n- nc+ nc- gain";
        if (!need_tokens(d, c, 6, form)) return;
        Fields f = fields_of(c.tok, 5);
        if (f.positional.empty()) {
            d.r.error(c.tok[0], "'" + c.tok[0].text + "' has no gain", std::string("the form is ") + form);
            return;
        }
        const Token& gain = f.positional[0];
        bool infinite = letter == 'E' && lower_case(gain.text) == "inf";
        Raw w = raw_of(s, c, infinite ? RAW_OPAMP : (letter == 'G' ? RAW_G : RAW_E));
        for (int k = 1; k <= 4; ++k) w.nodes.push_back(node_of(d, s, c.tok[static_cast<size_t>(k)].text));
        if (infinite) {
            w.symbol = "o" + w.symbol;
        } else {
            if (!value_of(d, s, gain, &w.value)) return;
            w.has_value = true;
        }
        d.raws.push_back(w);
        return;
    }
    // F and H: the current through a V source.
    if (behavioural(d, c, 3)) return;
    const char* form = letter == 'F' ? "Fname n+ n- Vname gain" : "Hname n+ n- Vname transresistance";
    if (!need_tokens(d, c, 5, form)) return;
    Raw w = raw_of(s, c, letter == 'F' ? RAW_F : RAW_H);
    if (letter == 'H') w.symbol = "r" + w.symbol;
    w.nodes = {node_of(d, s, c.tok[1].text), node_of(d, s, c.tok[2].text)};
    w.refs = {s.key + lower_case(c.tok[3].text)};
    w.ref_tokens = {c.tok[3]};
    if (!value_of(d, s, c.tok[4], &w.value)) return;
    w.has_value = true;
    d.raws.push_back(w);
}

void coupling(Deck& d, const Scope& s, const Card& c) {
    if (!need_tokens(d, c, 4, "Kname Lname1 Lname2 k")) return;
    Raw w = raw_of(s, c, RAW_K);
    w.symbol = "m" + w.symbol;
    size_t last = c.tok.size() - 1;
    for (size_t i = 1; i < last; ++i) {
        w.refs.push_back(s.key + lower_case(c.tok[i].text));
        w.ref_tokens.push_back(c.tok[i]);
    }
    if (!value_of(d, s, c.tok[last], &w.value)) return;
    w.has_value = true;
    if (std::fabs(w.value) > 1.0)
        d.r.warning(c.tok[last], "coupling coefficient " + c.tok[last].text + " is larger than 1 in magnitude");
    d.raws.push_back(w);
}

void source(Deck& d, const Scope& s, const Card& c, char letter) {
    if (!need_tokens(d, c, 3,
                     letter == 'V' ? "Vname n+ n- [dc v] [ac mag] [portnum n z0 r]" : "Iname n+ n- [dc i] [ac mag]"))
        return;
    Raw w = raw_of(s, c, letter == 'V' ? RAW_V : RAW_I);
    w.nodes = {node_of(d, s, c.tok[1].text), node_of(d, s, c.tok[2].text)};
    for (size_t i = 3; i < c.tok.size(); ++i) {
        std::string t = lower_case(c.tok[i].text);
        const Token* next = i + 1 < c.tok.size() ? &c.tok[i + 1] : nullptr;
        if (next && next->text == "=") next = i + 2 < c.tok.size() ? &c.tok[i + 2] : nullptr;
        if (t == "ac") w.ac = true;
        if ((t == "portnum" || t == "z0") && !next) {
            d.r.error(c.tok[i], "'" + c.tok[i].text + "' needs a value");
            return;
        }
        if (t == "portnum") {
            double p = 0.0;
            if (!value_of(d, s, *next, &p)) return;
            if (p != 1.0 && p != 2.0) {
                d.r.error(*next, "portnum " + next->text + ": a two-port has ports 1 and 2");
                return;
            }
            w.portnum = static_cast<int>(p);
        }
        if (t == "z0") {
            if (!value_of(d, s, *next, &w.z0)) return;
            w.z0_given = true;
        }
    }
    d.raws.push_back(w);
}

void op_amp(Deck& d, const Scope& s, const Card& c) {
    if (!need_tokens(d, c, 5, "Oname out+ out- in+ in-")) return;
    Raw w = raw_of(s, c, RAW_OPAMP);
    if (w.symbol[0] != 'o' && w.symbol[0] != 'O') w.symbol = "o" + w.symbol;
    for (int k = 1; k <= 4; ++k) w.nodes.push_back(node_of(d, s, c.tok[static_cast<size_t>(k)].text));
    if (c.tok.size() > 5)
        d.r.warning(c.tok[5], "'" + c.tok[0].text + "' is an ideal op amp: what follows its four nodes is ignored");
    d.raws.push_back(w);
}

// An ideal op amp written as an instance of 'opamp' or 'nullor': pins out+
// out- in+ in-, or in+ in- out with the output to ground.
void ideal_instance(Deck& d, const Scope& s, const Card& c, const Token& sub, const std::string& key,
                    const std::vector<Token>& positional) {
    if (positional.size() != 4 && positional.size() != 3) {
        d.r.error(sub, "an ideal " + key + " has 4 pins (out+ out- in+ in-) or 3 (in+ in- out), not " +
                           std::to_string(positional.size()));
        return;
    }
    Raw w = raw_of(s, c, RAW_OPAMP);
    w.symbol = "o" + w.symbol;
    if (positional.size() == 4) {
        for (const Token& t : positional) w.nodes.push_back(node_of(d, s, t.text));
    } else {
        w.nodes = {node_of(d, s, positional[2].text), 0, node_of(d, s, positional[0].text),
                   node_of(d, s, positional[1].text)};
    }
    d.raws.push_back(w);
}

void undefined_subckt(Deck& d, const Token& sub, const std::string& key) {
    std::vector<std::string> names;
    for (const auto& [name, unused] : d.subckts) names.push_back(name);
    std::string near = nearest_word(key, names, 3);
    d.r.error(
        sub, "subcircuit '" + sub.text + "' is not defined",
        near.empty() ? "define it with .subckt, or name an ideal op amp 'opamp'" : "did you mean '" + near + "'?");
}

// Whether an instance of def can be flattened: the pins match, it is not
// inside an instance of itself, and the flat netlist is not running away.
bool can_expand(Deck& d, const Scope& s, const Card& c, const Subckt& def, const std::string& key,
                const std::vector<Token>& positional) {
    if (positional.size() != def.pins.size()) {
        d.r.error(c.tok[0], "'" + c.tok[0].text + "' connects " + std::to_string(positional.size()) +
                                " nodes, subcircuit '" + def.name + "' has " + std::to_string(def.pins.size()) +
                                " pins (line " + std::to_string(def.line) + ")");
        return false;
    }
    if (std::find(s.open.begin(), s.open.end(), key) != s.open.end()) {
        d.r.error(c.tok[0], "subcircuit '" + def.name + "' contains an instance of itself");
        return false;
    }
    // Far more elements than a netlist can hold: stop flattening before it runs away.
    if (d.raws.size() > MAX_FLAT_ELEMENTS || ++d.instances > 10 * MAX_FLAT_ELEMENTS) {
        if (!d.flattening_stopped)
            d.r.error(c.tok[0], text_format("the subcircuits flatten into more than %zu elements", MAX_FLAT_ELEMENTS));
        d.flattening_stopped = true;
        return false;
    }
    return true;
}

// Flattens one instance of def: its parameters from the defaults, the
// values given and its body's .param lines, its pins on the nodes given,
// then every element of its body in the instance's scope.
void expand(Deck& d, const Scope& s, const Card& c, const Subckt& def, const std::string& key,
            const std::vector<Token>& positional, const std::vector<std::pair<std::string, Token>>& given) {
    ParamScope params;
    params.parent = &d.global_params;
    for (const auto& [name, expression] : def.defaults) params.expression[name] = expression;
    for (const auto& [name, t] : given) {
        double v = 0.0;
        if (!value_of(d, s, t, &v)) return;
        params.value[name] = v;
    }
    Scope inner;
    const std::string& xname = c.tok[0].text;
    inner.path = s.path.empty() ? xname : s.path + "." + xname;
    inner.key = lower_case(inner.path) + ".";
    inner.suffix = s.suffix + "_" + xname;
    inner.params = &params;
    inner.depth = s.depth + 1;
    inner.open = s.open;
    inner.open.push_back(key);
    for (size_t k = 0; k < def.pins.size(); ++k) inner.pins[def.pins[k]] = node_of(d, s, positional[k].text);
    // .param lines of the body first, so that every element sees them.
    for (const Card& b : def.body) {
        if (lower_case(b.tok[0].text) != ".param") continue;
        Fields f = fields_of(b.tok, 1);
        for (const auto& [name, t] : f.keyed) params.expression[name] = t.text;
    }
    for (const Card& b : def.body) element(d, inner, b);
}

// An X card: an instance of a subcircuit, or an ideal op amp.
void instance(Deck& d, const Scope& s, const Card& c) {
    std::vector<Token> positional;
    std::vector<std::pair<std::string, Token>> given;
    for (size_t i = 1; i < c.tok.size(); ++i) {
        if (lower_case(c.tok[i].text) == "params:") continue;
        if (i + 2 < c.tok.size() + 0 && c.tok[i + 1].text == "=") {
            given.push_back({lower_case(c.tok[i].text), c.tok[i + 2]});
            i += 2;
        } else {
            positional.push_back(c.tok[i]);
        }
    }
    if (positional.empty()) {
        d.r.error(c.tok[0], "'" + c.tok[0].text + "' names no subcircuit", "the form is Xname node... subcircuit");
        return;
    }
    Token sub = positional.back();
    positional.pop_back();
    std::string key = lower_case(sub.text);
    auto it = d.subckts.find(key);
    if (it == d.subckts.end()) {
        if (key == "opamp" || key == "nullor")
            ideal_instance(d, s, c, sub, key, positional);
        else
            undefined_subckt(d, sub, key);
        return;
    }
    if (can_expand(d, s, c, it->second, key, positional)) expand(d, s, c, it->second, key, positional, given);
}

void element(Deck& d, const Scope& s, const Card& c) {
    const std::string& first = c.tok[0].text;
    if (first[0] == '.') return;  // dot cards of a body: .param is read by the caller
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(first[0])));
    switch (letter) {
    case 'R': passive(d, s, c, RAW_R); return;
    case 'L': passive(d, s, c, RAW_L); return;
    case 'C': passive(d, s, c, RAW_C); return;
    case 'G':
    case 'E':
    case 'F':
    case 'H': controlled(d, s, c, letter); return;
    case 'K': coupling(d, s, c); return;
    case 'V':
    case 'I': source(d, s, c, letter); return;
    case 'X': instance(d, s, c); return;
    case 'O':
    case 'N': op_amp(d, s, c); return;
    case 'D':
    case 'Q':
    case 'M':
    case 'J': {
        const char* what = letter == 'D'   ? "a diode"
                           : letter == 'Q' ? "a bipolar transistor"
                           : letter == 'M' ? "a MOS transistor"
                                           : "a junction FET";
        if (c.tok.size() > 1) d.models_used.insert(lower_case(c.tok.back().text));
        d.r.error(c.tok[0], "'" + first + "' is " + what + ", which needs a model: only linear elements are analysed",
                  "replace it with its small-signal model (R, C and a G source: the hybrid-pi lines are in the "
                  "manual, kelvane(1), section SMALL-SIGNAL MODELS)");
        return;
    }
    default: break;
    }
    std::string hint = "the elements are R L C G E F H K V I X, and O or N for an ideal op amp";
    if (letter == 'B') hint = "behavioural sources are not linear elements; " + hint;
    d.r.error(c.tok[0], "unknown element '" + first + "'", hint);
}

// ---- dot cards of the top level ---------------------------------------------------

void collect_outputs(Deck& d, const std::string& text, const Token& card) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != 'v' || (i > 0 && (std::isalnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '_')))
            continue;
        size_t j = i + 1;
        while (j < text.size() && std::isalpha(static_cast<unsigned char>(text[j]))) ++j;
        std::string variant = text.substr(i + 1, j - i - 1);
        if (!(variant.empty() || variant == "db" || variant == "m" || variant == "p" || variant == "r" ||
              variant == "i" || variant == "ph" || variant == "mag"))
            continue;
        if (j >= text.size() || text[j] != '(') continue;
        size_t close = text.find(')', j);
        if (close == std::string::npos) continue;
        std::string inside = text.substr(j + 1, close - j - 1);
        size_t comma = inside.find(',');
        auto trim = [](std::string x) {
            while (!x.empty() && is_space(x.front())) x.erase(x.begin());
            while (!x.empty() && is_space(x.back())) x.pop_back();
            return x;
        };
        std::string a = trim(inside.substr(0, comma));
        std::string b = comma == std::string::npos ? "0" : trim(inside.substr(comma + 1));
        if (a.empty() || b.empty()) continue;
        std::pair<std::string, std::string> out{a, b};
        bool seen = false;
        for (const auto& o : d.outputs) seen |= o == out;
        if (!seen) {
            d.outputs.push_back(out);
            d.output_cards.push_back(card);
        }
        i = close;
    }
}

// A .control block, from .control at cards[i] to its .endc: skipped, the
// voltages it prints collected. Returns the index of the .endc.
size_t control_block(Deck& d, const std::vector<Card>& cards, size_t i) {
    size_t j = i + 1;
    while (j < cards.size() && lower_case(cards[j].tok[0].text) != ".endc") {
        collect_outputs(d, cards[j].text, cards[j].tok[0]);
        ++j;
    }
    d.r.note(cards[i].tok[0], "control block skipped (.control to .endc)");
    return j;
}

// The name, pins and parameter defaults of a .subckt card.
Subckt subckt_header(Deck& d, const Card& c) {
    Subckt sub;
    sub.name = c.tok[1].text;
    sub.line = c.line;
    bool in_params = false;
    for (size_t k = 2; k < c.tok.size(); ++k) {
        std::string t = lower_case(c.tok[k].text);
        if (t == "params:") {
            in_params = true;
            continue;
        }
        if (k + 2 < c.tok.size() + 0 && c.tok[k + 1].text == "=") {
            sub.defaults.push_back({t, c.tok[k + 2].text});
            k += 2;
            continue;
        }
        if (in_params) {
            d.r.error(c.tok[k], "parameter '" + c.tok[k].text + "' of .subckt needs a default (name=value)");
            continue;
        }
        sub.pins.push_back(t);
    }
    return sub;
}

// A subcircuit definition, from .subckt at cards[i] to its .ends (nested
// definitions stay in its body). Returns the index where the body ends.
size_t subckt_definition(Deck& d, const std::vector<Card>& cards, size_t i) {
    const Card& c = cards[i];
    if (c.tok.size() < 2) {
        d.r.error(c.tok[0], ".subckt needs a name");
        return i;
    }
    Subckt sub = subckt_header(d, c);
    int depth = 1;
    size_t j = i + 1;
    for (; j < cards.size(); ++j) {
        std::string w = lower_case(cards[j].tok[0].text);
        if (w == ".subckt") ++depth;
        if (w == ".ends" && --depth == 0) break;
        if (w == ".end") break;
        sub.body.push_back(cards[j]);
    }
    if (j >= cards.size() || lower_case(cards[j].tok[0].text) != ".ends")
        d.r.error(c.tok[0], "subcircuit '" + sub.name + "' has no .ends");
    std::string key = lower_case(sub.name);
    if (d.subckts.count(key))
        d.r.error(c.tok[1], "subcircuit '" + sub.name + "' is defined twice (first on line " +
                                std::to_string(d.subckts[key].line) + ")");
    else
        d.subckts[key] = sub;
    return j;
}

// A dot card of the top level other than .end, .control and .subckt:
// parameters, globals, models and printed voltages are kept, simulation
// commands skipped with a note, unknown keywords are errors.
void dot_card(Deck& d, const Card& c, const std::string& word) {
    if (word == ".ends") {
        d.r.error(c.tok[0], ".ends without .subckt");
        return;
    }
    if (word == ".param") {
        Fields f = fields_of(c.tok, 1);
        for (const auto& [name, t] : f.keyed) d.global_params.expression[name] = t.text;
        for (const Token& t : f.positional) d.r.error(t, "'" + t.text + "' in .param needs a value (name=value)");
        return;
    }
    if (word == ".global") {
        for (size_t k = 1; k < c.tok.size(); ++k) d.globals.insert(lower_case(c.tok[k].text));
        return;
    }
    if (word == ".title") return;
    if (word == ".model") {
        if (c.tok.size() > 1) {
            d.model_names.push_back(lower_case(c.tok[1].text));
            d.model_tokens.push_back(c.tok[0]);
        }
        return;
    }
    if (word == ".tf") {
        collect_outputs(d, c.text.substr(3), c.tok[0]);
        if (c.tok.size() >= 3) {
            d.tf_source = lower_case(c.tok.back().text);
            d.tf_token = c.tok.back();
        }
    }
    if (word == ".print" || word == ".plot" || word == ".probe" || word == ".save" || word == ".meas" ||
        word == ".measure")
        collect_outputs(d, c.text, c.tok[0]);
    const std::vector<std::string>& known = skipped_commands();
    bool skipped = false;
    for (const std::string& k : known) skipped |= k == word;
    if (skipped) {
        if (word == ".include" || word == ".inc" || word == ".lib")
            d.r.note(c.tok[0], "'" + c.tok[0].text + "' skipped: included files are not read");
        else
            d.r.note(c.tok[0], "'" + c.tok[0].text +
                                   "' skipped: kelvane computes two-port parameters, not "
                                   "simulations");
        return;
    }
    std::string near = nearest_word(word, known, 2);
    d.r.error(c.tok[0], "unknown keyword '" + c.tok[0].text + "'", near.empty() ? "" : "did you mean '" + near + "'?");
}

// Splits the top-level cards: elements, subcircuit bodies, control blocks,
// dot cards; nothing after .end.
void structure(Deck& d, const std::vector<Card>& cards) {
    for (size_t i = 0; i < cards.size(); ++i) {
        const Card& c = cards[i];
        std::string word = lower_case(c.tok[0].text);
        if (word[0] != '.') {
            d.top.push_back(c);
            continue;
        }
        if (word == ".end") break;
        if (word == ".control")
            i = control_block(d, cards, i);
        else if (word == ".subckt")
            i = subckt_definition(d, cards, i);
        else
            dot_card(d, c, word);
    }
}

// ---- sources, ports and couplings ---------------------------------------------------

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

int find_raw(const Deck& d, const std::string& key, RawKind kind) {
    for (size_t i = 0; i < d.raws.size(); ++i)
        if (d.raws[i].key == key && d.raws[i].kind == kind) return static_cast<int>(i);
    return -1;
}

std::string pair_text(const Deck& d, int p, int n) {
    return "(" + d.node_names[static_cast<size_t>(p)] + ", " + d.node_names[static_cast<size_t>(n)] + ")";
}

int node_by_name(const Deck& d, const std::string& name) {
    std::string key = lower_case(name);
    if (is_ground(key)) return 0;
    auto it = d.node_index.find(key);
    return it == d.node_index.end() ? -1 : it->second;
}

// The ports as they are found: the source that is a port, or its node pair
// (deck nodes; a sensed port source's plus node becomes -2 - n, n already a
// circuit node).
struct Ports {
    int source[2] = {-1, -1};  // raw index of the V or I source that is the port
    int node[2][2] = {{-1, -1}, {-1, -1}};
};

// Walks the top-level cards into raw elements, then notes the models that no
// element uses.
void flatten(Deck& d) {
    Scope top;
    top.params = &d.global_params;
    top.depth = 0;
    for (const Card& c : d.top) element(d, top, c);
    for (size_t m = 0; m < d.model_names.size(); ++m)
        if (!d.models_used.count(d.model_names[m]))
            d.r.note(d.model_tokens[m], "'.model " + d.model_names[m] + "' skipped: no element uses it");
}

// Element names must be distinct, as SPICE wants them (without case).
void check_distinct_names(Deck& d) {
    std::map<std::string, size_t> seen;
    for (size_t i = 0; i < d.raws.size(); ++i) {
        auto [it, fresh] = seen.insert({d.raws[i].key, i});
        if (!fresh)
            d.r.add(SEVERITY_ERROR, d.raws[i].line, d.raws[i].column,
                    "element '" + d.raws[i].written + "' is defined twice (first on line " +
                        std::to_string(d.raws[it->second].line) + ")");
    }
}

// Port 1 and 2 from the V sources with portnum; a second one for a port is an error.
void ports_from_portnum(Deck& d, Ports& ports) {
    for (size_t i = 0; i < d.raws.size(); ++i) {
        const Raw& w = d.raws[i];
        if (w.kind != RAW_V || w.portnum == 0) continue;
        int p = w.portnum - 1;
        if (ports.source[p] >= 0) {
            d.r.add(SEVERITY_ERROR, w.line, w.column,
                    "portnum " + std::to_string(w.portnum) + " is given twice (first by '" +
                        d.raws[static_cast<size_t>(ports.source[p])].written + "')");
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
                d.r.add(SEVERITY_ERROR, 0, 0,
                        "--port" + std::to_string(p + 1) + ": '" + *n + "' is not a node of the netlist",
                        near.empty() ? "" : "did you mean '" + near + "'?");
            }
        }
        if (ports.source[p] >= 0) {
            Raw& replaced = d.raws[static_cast<size_t>(ports.source[p])];
            d.r.add(SEVERITY_NOTE, replaced.line, replaced.column,
                    "--port" + std::to_string(p + 1) + " replaces the port of '" + replaced.written +
                        "', which is left out (an open circuit)");
            replaced.kind = RAW_I;  // an unused source that draws no current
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
        for (RawKind k : {RAW_V, RAW_I}) {
            int i = find_raw(d, d.tf_source, k);
            if (i >= 0) candidates.push_back(i);
        }
    }
    if (candidates.empty())
        for (size_t i = 0; i < d.raws.size(); ++i)
            if ((d.raws[i].kind == RAW_V || d.raws[i].kind == RAW_I) && d.raws[i].ac && d.raws[i].portnum == 0 &&
                static_cast<int>(i) != ports.source[1])
                candidates.push_back(static_cast<int>(i));
    if (candidates.empty()) {
        for (size_t i = 0; i < d.raws.size(); ++i)
            if ((d.raws[i].kind == RAW_V || d.raws[i].kind == RAW_I) && d.raws[i].portnum == 0 &&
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
    int p = w.kind == RAW_V ? w.nodes[0] : w.nodes[1];
    int n = w.kind == RAW_V ? w.nodes[1] : w.nodes[0];
    d.r.add(SEVERITY_NOTE, w.line, w.column,
            "port 1 is " + pair_text(d, p, n) + ", the terminals of the input source '" + w.written + "'");
}

// The distinct node pairs of the voltages the deck prints, other than the
// input port's; a warning for each that names no node.
std::vector<std::pair<int, int>> printed_outputs(Deck& d, const Ports& ports) {
    std::vector<std::pair<int, int>> outs;
    for (size_t k = 0; k < d.outputs.size(); ++k) {
        const auto& [a, b] = d.outputs[k];
        int na = node_by_name(d, a), nb = node_by_name(d, b);
        if (na < 0 || nb < 0) {
            d.r.warning(d.output_cards[k], "'" + d.output_cards[k].text + "' prints the voltage of '" +
                                               (na < 0 ? a : b) + "', which is no node of the netlist");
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
    d.r.add(
        SEVERITY_NOTE, 0, 0,
        "port 2 is " + pair_text(d, found, 0) + ": the deck prints no voltage, and this node is named as an output");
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
        d.r.add(SEVERITY_NOTE, 0, 0,
                "port 2 is " + pair_text(d, outs[0].first, outs[0].second) + ", the output voltage the deck prints");
    else
        d.r.add(SEVERITY_WARNING, 0, 0,
                "the deck prints " + std::to_string(outs.size()) + " voltages: port 2 is the first, " +
                    pair_text(d, outs[0].first, outs[0].second),
                "--port2 P,N chooses another");
}

// The ports: from portnum, overridden by the options, else found in the
// deck's sources and printed voltages. An error for each port still missing.
Ports find_ports(Deck& d, const PortOption port_option[2]) {
    Ports ports;
    ports_from_portnum(d, ports);
    ports_from_options(d, port_option, ports);
    if (ports.source[0] < 0 && ports.node[0][0] < 0 && !port_option[0].given) input_port_from_sources(d, ports);
    if (ports.source[1] < 0 && ports.node[1][0] < 0 && !port_option[1].given) output_port_from_prints(d, ports);
    for (int p = 0; p < 2; ++p) {
        if (ports.source[p] >= 0 || ports.node[p][0] >= 0 || port_option[p].given) continue;
        d.r.add(SEVERITY_ERROR, 0, 0, "the netlist defines no port " + std::to_string(p + 1),
                p == 0 ? "give the input source 'portnum 1' (V1 in 0 ac 1 portnum 1), or use --port1 P,N"
                       : "give --port2 P,N (e.g. --port2 out,0), or a V source with 'portnum 2'");
    }
    return ports;
}

// The F and H elements that sense each V source, in deck order (indexed by
// raw); an error for each that names no V source.
std::vector<std::vector<int>> sensing_elements(Deck& d) {
    std::vector<std::vector<int>> sensing(d.raws.size());
    for (size_t i = 0; i < d.raws.size(); ++i) {
        Raw& w = d.raws[i];
        if (w.kind != RAW_F && w.kind != RAW_H) continue;
        int v = find_raw(d, w.refs[0], RAW_V);
        if (v < 0) {
            d.r.error(
                w.ref_tokens[0],
                "'" + w.ref_tokens[0].text + "' is no V source: '" + w.written + "' senses the current of a V source",
                "add a V source of value 0 in series where the current flows (Vsense a b 0)");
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
        if (w.kind != RAW_K) continue;
        std::set<std::string> distinct;
        for (size_t k = 0; k < w.refs.size(); ++k) {
            if (find_raw(d, w.refs[k], RAW_L) < 0) {
                d.r.error(w.ref_tokens[k],
                          "'" + w.ref_tokens[k].text + "' is no inductor: '" + w.written + "' couples inductors");
            } else if (!distinct.insert(w.refs[k]).second) {
                d.r.error(w.ref_tokens[k], "'" + w.written + "' names inductor '" + w.ref_tokens[k].text + "' twice");
            }
        }
    }
}

// How many m sides each coupled inductor needs: one for each other inductor
// of each K card that names it.
std::map<std::string, int> coupling_counts(const Deck& d) {
    std::map<std::string, int> couplings;
    for (const Raw& w : d.raws)
        if (w.kind == RAW_K) {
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
            if (w.kind == RAW_V && static_cast<int>(i) != ports.source[0] && static_cast<int>(i) != ports.source[1] &&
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
                bool current = w.kind == RAW_I;  // an I source drives its current into its second node
                plus = current ? node(w.nodes[1]) : (ports.node[p][0] <= -2 ? -2 - ports.node[p][0] : node(w.nodes[0]));
                minus = current ? node(w.nodes[0]) : node(w.nodes[1]);
                circuit_->port_line[p] = w.line;
                circuit_->port_column[p] = w.column;
                if (w.kind == RAW_V && w.portnum != 0) {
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
            if (w.kind == RAW_K) place_mutuals(w);
    }

    // The values of the circuit's elements, by symbol.
    void list_values() {
        for (const CircuitElement& e : circuit_->elements)
            if (e.has_value && e.kind != CK_OPAMP) circuit_->values.push_back({e.name, e.value});
    }

private:
    void add(CircuitKind kind, const Raw& w, const std::string& symbol, std::vector<int> nodes, bool has_value,
             double value) {
        CircuitElement e{kind, symbol, w.written, {0, 0, 0, 0}, has_value, value, w.line, w.column};
        for (size_t k = 0; k < nodes.size() && k < 4; ++k) e.node[k] = nodes[k];
        circuit_->elements.push_back(e);
    }

    // One raw element; sense_pair is its input pair when it is an F or H.
    void place(const Raw& w, std::pair<int, int> sense_pair) {
        switch (w.kind) {
        case RAW_R: add(CK_RESISTOR, w, w.symbol, {node(w.nodes[0]), node(w.nodes[1])}, true, w.value); break;
        case RAW_C: add(CK_CAPACITOR, w, w.symbol, {node(w.nodes[0]), node(w.nodes[1])}, true, w.value); break;
        case RAW_L: place_inductor(w); break;
        case RAW_G:
            add(CK_VCCS, w, w.symbol, {node(w.nodes[0]), node(w.nodes[1]), node(w.nodes[2]), node(w.nodes[3])}, true,
                w.value);
            break;
        case RAW_E:
            add(CK_VCVS, w, w.symbol, {node(w.nodes[0]), node(w.nodes[1]), node(w.nodes[2]), node(w.nodes[3])}, true,
                w.value);
            break;
        case RAW_OPAMP:
            add(CK_OPAMP, w, w.symbol, {node(w.nodes[0]), node(w.nodes[1]), node(w.nodes[2]), node(w.nodes[3])}, false,
                0.0);
            break;
        case RAW_F:
        case RAW_H: {
            auto [in_plus, in_minus] = sense_pair;
            add(w.kind == RAW_F ? CK_CCCS : CK_CCVS, w, w.symbol,
                {node(w.nodes[0]), node(w.nodes[1]), in_plus, in_minus}, true, w.value);
            break;
        }
        case RAW_K: break;  // after every inductor is placed
        case RAW_V:
        case RAW_I: break;
        }
    }

    // An inductor, and when K cards couple it, its chain: L from n+ to t1,
    // then sides t1..tk, the last ending at n-.
    void place_inductor(const Raw& w) {
        int a = node(w.nodes[0]);
        int b = node(w.nodes[1]);
        int k = couplings_.count(w.key) ? couplings_[w.key] : 0;
        if (k == 0) {
            add(CK_INDUCTOR, w, w.symbol, {a, b}, true, w.value);
            return;
        }
        std::vector<int> chain{a};
        for (int s = 1; s <= k; ++s) chain.push_back(fresh(w.written + "#" + std::to_string(s)));
        chain.push_back(b);
        add(CK_INDUCTOR, w, w.symbol, {chain[0], chain[1]}, true, w.value);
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
                const Raw& la = d_.raws[static_cast<size_t>(find_raw(d_, w.refs[a], RAW_L))];
                const Raw& lb = d_.raws[static_cast<size_t>(find_raw(d_, w.refs[b], RAW_L))];
                auto side_a = inductor_sides_[w.refs[a]][next_side_[w.refs[a]]++];
                auto side_b = inductor_sides_[w.refs[b]][next_side_[w.refs[b]]++];
                std::string symbol = n == 2 ? w.symbol : w.symbol + "_" + std::to_string(++pair_number);
                double mutual = w.value * std::sqrt(std::fabs(la.value * lb.value));
                if (la.value * lb.value < 0) mutual = NAN;
                add(CK_MUTUAL, w, symbol, {side_a.first, side_a.second, side_b.first, side_b.second},
                    std::isfinite(mutual), mutual);
                d_.r.add(SEVERITY_NOTE, w.line, w.column,
                         "'" + symbol + "' in the results is the mutual inductance of '" + w.written +
                             "': " + text_format("%g", w.value) + " * sqrt(" + la.written + " * " + lb.written + ")");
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

// The deck read into *circuit, as a pipeline: cards, then raw elements
// flattened from the subcircuits, then the ports, then the sources resolved
// and the elements placed. Stops after a stage that found an error.
bool read_deck(const std::string& file, const std::string& text, const PortOption port_option[2], Circuit* circuit,
               std::vector<Diagnostic>* diagnostics) {
    Reader r{file, *diagnostics};
    *circuit = Circuit{};
    circuit->file = file;
    std::vector<Card> cards = read_cards(text, r, &circuit->title);
    Deck d(r);
    structure(d, cards);
    flatten(d);
    check_distinct_names(d);
    Ports ports = find_ports(d, port_option);
    if (r.failed) return false;

    std::vector<std::vector<int>> sensing = sensing_elements(d);
    CircuitBuilder build(d, circuit);
    build.short_sources(ports, sensing);
    if (r.failed) return false;
    build.node(0);  // ground is circuit node 0
    std::vector<std::pair<int, int>> sense_pair = build.chain_sensing_inputs(sensing, ports);
    build.place_ports(ports);
    check_couplings(d);
    if (r.failed) return false;
    build.place_elements(sense_pair);
    build.list_values();
    return !r.failed;
}

}  // namespace

bool spice_read(const std::string& file, const std::string& text, const PortOption port_option[2], Circuit* circuit,
                std::vector<Diagnostic>* diagnostics) {
    const size_t first = diagnostics->size();
    bool ok = read_deck(file, text, port_option, circuit, diagnostics);
    // In the order of the deck; those of the whole deck last.
    std::stable_sort(diagnostics->begin() + static_cast<std::ptrdiff_t>(first), diagnostics->end(),
                     [](const Diagnostic& a, const Diagnostic& b) {
                         auto key = [](const Diagnostic& d) { return d.line > 0 ? d.line : 1 << 30; };
                         return key(a) < key(b);
                     });
    return ok;
}
