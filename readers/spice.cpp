// SPICE reader: cards, subcircuit flattening and parameters; the sources and
// ports are spice_ports.cpp's.
//
// Reading goes in three steps. The text becomes cards: the first line is
// the title, comments are dropped, continuation lines join their card, and
// every token keeps its line and column. The cards are then walked from the
// top level down into every subcircuit instance, each element becoming one
// raw element with its nodes and value in the scope of its instance. Last
// (spice_ports.cpp), the independent sources are resolved: the two that
// define the ports are taken out, every other V source becomes a short (a
// chain of the inputs of the F and H elements that sense its current, or a
// merge of its two nodes) and every other I source an open; K cards become
// m elements in series with their inductors.
#include "readers/spice.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <map>
#include <string_view>

#include "readers/diagnostics.h"
#include "readers/spice_deck.h"
#include "readers/spice_values.h"

namespace spice_deck {
namespace {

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
                r.add(line, static_cast<int>(k) + 1, DC_SPICE_CONTINUATION);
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
        if (error->empty()) *error = reader_phrase(DP_EXPR_SELF_REFERENCE, name);
        return false;
    }
    scope->evaluating.insert(name);
    std::string inner;
    std::string text = e->second;
    if (text.size() >= 2 && text.front() == '{' && text.back() == '}') text = text.substr(1, text.size() - 2);
    double value = spice_expression(text, lookup_in(d, scope, &inner), &inner);
    scope->evaluating.erase(name);
    if (!inner.empty()) {
        if (error->empty()) *error = reader_phrase(DP_EXPR_IN_PARAMETER, name, inner);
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
            d.r.at(t, DC_SPICE_CANNOT_EVALUATE, text, error);
            return false;
        }
        return true;
    }
    SpiceNumber n = spice_number(text);
    if (n.ok && n.length == text.size()) {
        if (n.surprise) {
            n.surprise->line = t.line;
            n.surprise->column = t.column;
            n.surprise->file = d.r.file;
            d.r.add(*n.surprise);
        }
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
            d.r.at(t, DC_SPICE_BAD_PARAMETER, error);
            return false;
        }
    }
    d.r.at(t, DC_SPICE_NOT_A_VALUE, text);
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

// ---- the devices -------------------------------------------------------------------

// A SPICE device: the first letter of its cards, the engine's element kind
// (by its native name) that its element becomes, and the function that reads
// its card into raw elements. No kind: a V or I source (a port, a short or an
// open) or an instance (the elements of a subcircuit). The devices are rows
// of the table above element(); spice_ports.cpp places every raw element as
// an element of its kind on its nodes, in the order read, but for those that
// need more (inductors with couplings, K cards, the sensing of F and H).
struct Device {
    char letter;
    const char* kind;
    void (*read)(Deck& d, const Scope& s, const Card& c, const Device& device);
};

const Device& device_of(char letter);

// ---- one card in one scope ----------------------------------------------------

// A raw element of the device. Its symbol is its name, with the first
// letter of its kind before it when the name's own does not tell the engine
// the kind's units ("H1": "rH1", an impedance; "K1": "mK1"; op amps "o...").
Raw raw_of(const Scope& s, const Card& c, const Device& device) {
    Raw w;
    w.card = device.letter;
    w.kind = device.kind ? element_kind_named(device.kind) : nullptr;
    const std::string& name = c.tok[0].text;
    w.written = s.path.empty() ? name : s.path + "." + name;
    w.key = s.key + lower_case(name);
    w.symbol = name + s.suffix;
    if (w.kind && !letter_speaks_for(w.symbol[0], *w.kind)) w.symbol = w.kind->name[0] + w.symbol;
    w.line = c.tok[0].line;
    w.column = c.tok[0].column;
    return w;
}

bool need_tokens(Deck& d, const Card& c, size_t count, const char* form) {
    if (c.tok.size() >= count) return true;
    d.r.at(c.tok[0], DC_SPICE_INCOMPLETE, c.tok[0].text, form);
    return false;
}

void passive(Deck& d, const Scope& s, const Card& c, const Device& device) {
    const size_t kind = std::string_view("RLC").find(device.letter);  // the arrays' order
    static const char* forms[] = {"Rname n+ n- value", "Lname n+ n- value", "Cname n+ n- value"};
    if (!need_tokens(d, c, 3, forms[kind])) return;
    Raw w = raw_of(s, c, device);
    w.nodes = {node_of(d, s, c.tok[1].text), node_of(d, s, c.tok[2].text)};
    Fields f = fields_of(c.tok, 3);
    const char* value_keys[] = {"r", "l", "c"};
    const char* long_keys[] = {"resistance", "inductance", "capacitance"};
    const Token* v = nullptr;
    if (device.letter == 'R' && f.key("ac")) v = f.key("ac");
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
                d.r.at(f.positional[0], DC_SPICE_MODEL_NAMED, c.tok[0].text, f.positional[0].text);
                return;
            }
        }
        v = &f.positional[0];
    }
    if (!v) {
        d.r.at(c.tok[0], DC_SPICE_NO_VALUE, c.tok[0].text, forms[kind]);
        return;
    }
    double value = 0.0;
    if (!value_of(d, s, *v, &value)) return;
    if (const Token* m = f.key("m")) {
        double mult = 1.0;
        if (!value_of(d, s, *m, &mult)) return;
        if (mult != 0.0) value = w.kind->ohm_unit ? value / mult : value * mult;  // m in parallel
    }
    for (const char* parasitic : {"rser", "rpar", "cpar", "lser", "rlshunt"})
        if (const Token* p = f.key(parasitic)) d.r.at(*p, DC_SPICE_PARASITIC_IGNORED, parasitic, c.tok[0].text);
    w.has_value = true;
    w.value = value;
    d.raws.push_back(w);
}

bool behavioural(Deck& d, const Card& c, size_t from) {
    for (size_t i = from; i < c.tok.size(); ++i) {
        std::string t = lower_case(c.tok[i].text);
        for (const char* word : {"value", "poly", "table", "laplace", "vol", "cur", "freq"}) {
            if (t == word || t.rfind(std::string(word) + "(", 0) == 0) {
                d.r.at(c.tok[i], DC_SPICE_BEHAVIOURAL, c.tok[0].text, c.tok[i].text);
                return true;
            }
        }
    }
    return false;
}

void controlled(Deck& d, const Scope& s, const Card& c, const Device& device) {
    const char letter = device.letter;
    if (letter == 'G' || letter == 'E') {
        if (behavioural(d, c, 3)) return;
        const char* form = letter == 'G' ? "Gname n+ n- nc+ nc- transconductance" : "Ename n+ n- nc+ nc- gain";
        if (!need_tokens(d, c, 6, form)) return;
        Fields f = fields_of(c.tok, 5);
        if (f.positional.empty()) {
            d.r.at(c.tok[0], DC_SPICE_NO_GAIN, c.tok[0].text, form);
            return;
        }
        const Token& gain = f.positional[0];
        bool infinite = letter == 'E' && lower_case(gain.text) == "inf";
        Raw w = raw_of(s, c, infinite ? device_of('O') : device);
        for (int k = 1; k <= 4; ++k) w.nodes.push_back(node_of(d, s, c.tok[static_cast<size_t>(k)].text));
        if (!infinite) {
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
    Raw w = raw_of(s, c, device);
    w.nodes = {node_of(d, s, c.tok[1].text), node_of(d, s, c.tok[2].text)};
    w.refs = {s.key + lower_case(c.tok[3].text)};
    w.ref_tokens = {c.tok[3]};
    if (!value_of(d, s, c.tok[4], &w.value)) return;
    w.has_value = true;
    d.raws.push_back(w);
}

void coupling(Deck& d, const Scope& s, const Card& c, const Device& device) {
    if (!need_tokens(d, c, 4, "Kname Lname1 Lname2 k")) return;
    Raw w = raw_of(s, c, device);
    size_t last = c.tok.size() - 1;
    for (size_t i = 1; i < last; ++i) {
        w.refs.push_back(s.key + lower_case(c.tok[i].text));
        w.ref_tokens.push_back(c.tok[i]);
    }
    if (!value_of(d, s, c.tok[last], &w.value)) return;
    w.has_value = true;
    if (std::fabs(w.value) > 1.0) d.r.at(c.tok[last], DC_SPICE_COUPLING_ABOVE_ONE, c.tok[last].text);
    d.raws.push_back(w);
}

void source(Deck& d, const Scope& s, const Card& c, const Device& device) {
    const char letter = device.letter;
    if (!need_tokens(d, c, 3,
                     letter == 'V' ? "Vname n+ n- [dc v] [ac mag] [portnum n z0 r]" : "Iname n+ n- [dc i] [ac mag]"))
        return;
    Raw w = raw_of(s, c, device);
    w.nodes = {node_of(d, s, c.tok[1].text), node_of(d, s, c.tok[2].text)};
    for (size_t i = 3; i < c.tok.size(); ++i) {
        std::string t = lower_case(c.tok[i].text);
        const Token* next = i + 1 < c.tok.size() ? &c.tok[i + 1] : nullptr;
        if (next && next->text == "=") next = i + 2 < c.tok.size() ? &c.tok[i + 2] : nullptr;
        if (t == "ac") w.ac = true;
        if ((t == "portnum" || t == "z0") && !next) {
            d.r.at(c.tok[i], DC_SPICE_NEEDS_VALUE, c.tok[i].text);
            return;
        }
        if (t == "portnum") {
            double p = 0.0;
            if (!value_of(d, s, *next, &p)) return;
            if (p != 1.0 && p != 2.0) {
                d.r.at(*next, DC_SPICE_PORTNUM_RANGE, next->text);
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

void op_amp(Deck& d, const Scope& s, const Card& c, const Device& device) {
    if (!need_tokens(d, c, 5, "Oname out+ out- in+ in-")) return;
    Raw w = raw_of(s, c, device);
    for (int k = 1; k <= 4; ++k) w.nodes.push_back(node_of(d, s, c.tok[static_cast<size_t>(k)].text));
    if (c.tok.size() > 5) d.r.at(c.tok[5], DC_SPICE_OPAMP_EXTRA, c.tok[0].text);
    d.raws.push_back(w);
}

// An ideal op amp written as an instance of 'opamp' or 'nullor': pins out+
// out- in+ in-, or in+ in- out with the output to ground.
void ideal_instance(Deck& d, const Scope& s, const Card& c, const Token& sub, const std::string& key,
                    const std::vector<Token>& positional) {
    if (positional.size() != 4 && positional.size() != 3) {
        d.r.at(sub, DC_SPICE_IDEAL_PINS, key, positional.size());
        return;
    }
    Raw w = raw_of(s, c, device_of('O'));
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
    const ReaderCode<std::string, std::string> code = DC_SPICE_UNDEFINED_SUBCKT;
    d.r.at(sub, near.empty() ? code : code.with(DP_SPICE_NEAR), sub.text, near);
}

// Whether an instance of def can be flattened: the pins match, it is not
// inside an instance of itself, and the flat netlist is not running away.
bool can_expand(Deck& d, const Scope& s, const Card& c, const Subckt& def, const std::string& key,
                const std::vector<Token>& positional) {
    if (positional.size() != def.pins.size()) {
        d.r.at(c.tok[0], DC_SPICE_PIN_COUNT, c.tok[0].text, positional.size(), def.name, def.pins.size(), def.line);
        return false;
    }
    if (std::find(s.open.begin(), s.open.end(), key) != s.open.end()) {
        d.r.at(c.tok[0], DC_SPICE_RECURSIVE_SUBCKT, def.name);
        return false;
    }
    // Far more elements than a netlist can hold: stop flattening before it runs away.
    if (d.raws.size() > MAX_FLAT_ELEMENTS || ++d.instances > 10 * MAX_FLAT_ELEMENTS) {
        if (!d.flattening_stopped) d.r.at(c.tok[0], DC_SPICE_FLATTEN_LIMIT, MAX_FLAT_ELEMENTS);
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
void instance(Deck& d, const Scope& s, const Card& c, const Device&) {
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
        d.r.at(c.tok[0], DC_SPICE_NO_SUBCKT_NAMED, c.tok[0].text);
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

// clang-format off
const Device devices[] = {
    {'R', "r",     passive},
    {'L', "l",     passive},
    {'C', "c",     passive},
    {'G', "gm",    controlled},
    {'E', "u",     controlled},
    {'F', "b",     controlled},
    {'H', "rm",    controlled},
    {'K', "m",     coupling},
    {'V', nullptr, source},
    {'I', nullptr, source},
    {'X', nullptr, instance},
    {'O', "o",     op_amp},
    {'N', "o",     op_amp},
};
// clang-format on

const Device* find_device(char letter) {
    for (const Device& device : devices)
        if (device.letter == letter) return &device;
    return nullptr;
}

const Device& device_of(char letter) { return *find_device(letter); }

void element(Deck& d, const Scope& s, const Card& c) {
    const std::string& first = c.tok[0].text;
    if (first[0] == '.') return;  // dot cards of a body: .param is read by the caller
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(first[0])));
    if (const Device* device = find_device(letter)) {
        device->read(d, s, c, *device);
        return;
    }
    switch (letter) {
    case 'D':
    case 'Q':
    case 'M':
    case 'J': {
        using Phrase = ReaderPhrase<>;
        const Phrase what = letter == 'D'   ? Phrase(DP_SPICE_DIODE)
                            : letter == 'Q' ? Phrase(DP_SPICE_BIPOLAR)
                            : letter == 'M' ? Phrase(DP_SPICE_MOS)
                                            : Phrase(DP_SPICE_JFET);
        if (c.tok.size() > 1) d.models_used.insert(lower_case(c.tok.back().text));
        d.r.at(c.tok[0], DC_SPICE_NEEDS_MODEL, first, reader_phrase(what));
        return;
    }
    default: break;
    }
    const ReaderCode<std::string> unknown = DC_SPICE_UNKNOWN_ELEMENT;
    d.r.at(c.tok[0], letter == 'B' ? unknown.with(DP_SPICE_BEHAVIOURAL_ELEMENT) : unknown, first);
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
    d.r.at(cards[i].tok[0], DC_SPICE_CONTROL_SKIPPED);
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
            d.r.at(c.tok[k], DC_SPICE_PARAM_NO_DEFAULT, c.tok[k].text);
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
        d.r.at(c.tok[0], DC_SPICE_SUBCKT_NO_NAME);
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
    if (j >= cards.size() || lower_case(cards[j].tok[0].text) != ".ends") d.r.at(c.tok[0], DC_SPICE_NO_ENDS, sub.name);
    std::string key = lower_case(sub.name);
    if (d.subckts.count(key))
        d.r.at(c.tok[1], DC_SPICE_SUBCKT_TWICE, sub.name, d.subckts[key].line);
    else
        d.subckts[key] = sub;
    return j;
}

// A dot card of the top level other than .end, .control and .subckt:
// parameters, globals, models and printed voltages are kept, simulation
// commands skipped with a note, unknown keywords are errors.
void dot_card(Deck& d, const Card& c, const std::string& word) {
    if (word == ".ends") {
        d.r.at(c.tok[0], DC_SPICE_ENDS_ALONE);
        return;
    }
    if (word == ".param") {
        Fields f = fields_of(c.tok, 1);
        for (const auto& [name, t] : f.keyed) d.global_params.expression[name] = t.text;
        for (const Token& t : f.positional) d.r.at(t, DC_SPICE_PARAM_NO_VALUE, t.text);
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
            d.r.at(c.tok[0], DC_SPICE_INCLUDE_SKIPPED, c.tok[0].text);
        else
            d.r.at(c.tok[0], DC_SPICE_COMMAND_SKIPPED, c.tok[0].text);
        return;
    }
    std::string near = nearest_word(word, known, 2);
    const ReaderCode<std::string, std::string> code = DC_SPICE_UNKNOWN_KEYWORD;
    d.r.at(c.tok[0], near.empty() ? code.with(DP_NONE) : code, c.tok[0].text, near);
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

// Walks the top-level cards into raw elements, then notes the models that no
// element uses.
void flatten(Deck& d) {
    Scope top;
    top.params = &d.global_params;
    top.depth = 0;
    for (const Card& c : d.top) element(d, top, c);
    for (size_t m = 0; m < d.model_names.size(); ++m)
        if (!d.models_used.count(d.model_names[m])) d.r.at(d.model_tokens[m], DC_SPICE_MODEL_UNUSED, d.model_names[m]);
}

// Element names must be distinct, as SPICE wants them (without case).
void check_distinct_names(Deck& d) {
    std::map<std::string, size_t> seen;
    for (size_t i = 0; i < d.raws.size(); ++i) {
        auto [it, fresh] = seen.insert({d.raws[i].key, i});
        if (!fresh)
            d.r.add(d.raws[i].line, d.raws[i].column, DC_SPICE_NAME_TWICE, d.raws[i].written, d.raws[it->second].line);
    }
}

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
    return build_circuit(d, ports, circuit);
}

std::vector<std::pair<char, const EntryKind*>> device_kinds() {
    std::vector<std::pair<char, const EntryKind*>> kinds;
    for (const Device& device : devices)
        kinds.push_back({device.letter, device.kind ? element_kind_named(device.kind) : nullptr});
    return kinds;
}

}  // namespace
}  // namespace spice_deck

std::vector<std::pair<char, const EntryKind*>> spice_devices() { return spice_deck::device_kinds(); }

bool spice_read(const std::string& file, const std::string& text, const PortOption port_option[2], Circuit* circuit,
                std::vector<Diagnostic>* diagnostics) {
    const size_t first = diagnostics->size();
    bool ok = spice_deck::read_deck(file, text, port_option, circuit, diagnostics);
    // In the order of the deck; those of the whole deck last.
    std::stable_sort(diagnostics->begin() + static_cast<std::ptrdiff_t>(first), diagnostics->end(),
                     [](const Diagnostic& a, const Diagnostic& b) {
                         auto key = [](const Diagnostic& d) { return d.line > 0 ? d.line : 1 << 30; };
                         return key(a) < key(b);
                     });
    return ok;
}
