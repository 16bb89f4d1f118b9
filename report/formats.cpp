// Writers of the output formats: expressions, LaTeX, SymPy, Octave/MATLAB,
// Maxima, JSON, CSV and the tables of numbers.
#include "report/formats.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <numbers>
#include <set>
#include <string_view>

namespace {

// ---------------------------------------------------------------------------
// Names: every format that is code gives each symbol and each result an
// identifier of its language, unique within the file.

enum Language { LANG_EXPR, LANG_PYTHON, LANG_MATLAB, LANG_MAXIMA };

// The sets are function statics, built when first reached and kept until the program ends, so the
// returned reference stays valid; make_names copies the set before adding to it. Besides keywords,
// each set holds names that the written file itself uses, since an element of that name would
// otherwise hide them.
const std::set<std::string>& reserved_words(Language lang) {
    // The last entries are no keywords but the variables format_sympy defines in its file (s, sp,
    // results, definitions, values). An element called "s" therefore becomes "s_".
    static const std::set<std::string> python = {
        "False",    "None",   "True",  "and",  "as",     "assert",   "async",   "await",   "break",       "class",
        "continue", "def",    "del",   "elif", "else",   "except",   "finally", "for",     "from",        "global",
        "if",       "import", "in",    "is",   "lambda", "nonlocal", "not",     "or",      "pass",        "raise",
        "return",   "try",    "while", "with", "yield",  "s",        "sp",      "results", "definitions", "values"};
    // tf, exist, pkg, polyval and syms are called by the text format_matlab writes, and a variable
    // of the same name would shadow the function.
    static const std::set<std::string> matlab = {
        "break", "case", "catch", "classdef", "continue", "else", "elseif", "end", "for", "function", "global", "if",
        "otherwise", "parfor", "persistent", "return", "spmd", "switch", "try", "while", "s", "i", "j", "pi", "tf",
        "sym", "syms", "exist", "pkg", "polyval", "ans",
        // Octave's symbolic package hands expressions to SymPy as text, where these are constants.
        "I", "E", "S", "N", "O", "Q", "oo", "zoo", "nan", "EulerGamma", "Catalan", "GoldenRatio", "TribonacciConstant"};
    static const std::set<std::string> maxima = {
        "and",    "or", "not", "if",   "then",     "else", "elseif", "do",    "for",   "from", "step",  "thru", "while",
        "unless", "in", "inf", "minf", "infinity", "ind",  "und",    "zeroa", "zerob", "true", "false", "s"};
    // Plain expressions have no set of their own: LANG_EXPR falls to the default and shares
    // Python's words.
    switch (lang) {
    case LANG_MATLAB: return matlab;
    case LANG_MAXIMA: return maxima;
    default: return python;
    }
}

// Identifiers of one output file. An element name has one identifier across all netlists, while a
// result has one per netlist, since the same parameter may be shown for several of them.
struct Names {
    std::map<std::string, std::string> symbol;     // element name -> identifier
    std::vector<std::vector<std::string>> result;  // [netlist][result] -> identifier
    std::set<std::string> used;

    // Takes the first free name by adding underscores and reserves it at once, so the order of
    // calls decides who keeps the plain name. Elements "R.1" and "R_1" both reduce to "R_1": the
    // first keeps it, the second becomes "R_1_".
    std::string unique(std::string id) {
        while (used.count(id) != 0) id += '_';
        used.insert(id);
        return id;
    }
};

// Works byte by byte and may map different names to one identifier, so the result still has to
// pass through a uniqueness check. A two-byte UTF-8 letter turns into two underscores.
std::string identifier_of(const std::string& name) {
    std::string id;
    for (char c : name) {
        // The ranges are spelled out, so the locale has no say and bytes outside ASCII are
        // replaced.
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        id += ok ? c : '_';
    }
    // A leading digit or underscore gets an "x" in front: "1k" gives "x1k", an empty name gives
    // "x". As no identifier begins with an underscore, none can collide with the helpers _poly and
    // _ratio of the Python file.
    if (id.empty() || (id[0] >= '0' && id[0] <= '9') || id[0] == '_') id = "x" + id;
    return id;
}

// The polynomial's symbols not yet listed, in order of appearance (its
// table's order).
void collect_symbols(const ResultPolynomial& p, std::vector<std::string>* names) {
    // Appends to what the caller has already gathered, so several polynomials can be collected
    // into one list without duplicates.
    for (const std::string& name : p.terms.symbols())
        if (std::find(names->begin(), names->end(), name) == names->end()) names->push_back(name);
}

// Symbols of every shown result, in order of appearance.
std::vector<std::string> shown_symbols(const std::vector<RenderedNetlist>& netlists) {
    // The order is that of first appearance, numerator before denominator. It fixes the order of
    // the declarations, and which of two clashing elements keeps the plain identifier in
    // make_names.
    std::vector<std::string> names;
    for (const RenderedNetlist& n : netlists)
        for (const RenderedResult& r : n.results) {
            collect_symbols(r.finished.numerator, &names);
            collect_symbols(r.finished.denominator, &names);
        }
    return names;
}

// suffixes: identifiers made of a result's that must be free as well ("_num").
Names make_names(Language lang, const std::vector<RenderedNetlist>& netlists,
                 const std::vector<std::string>& suffixes = {}) {
    // Names are handed out in a fixed order: reserved words, the file's own variables, elements,
    // then results. A later name gives way to an earlier one, so with an element "Z11" present the
    // result Z11 becomes "Z11_".
    Names names;
    names.used = reserved_words(lang);
    // With several netlists format_sympy writes one dictionary values_N for each; with a single
    // one it is called "values", which is already reserved.
    for (const RenderedNetlist& n : netlists)
        if (lang == LANG_PYTHON && netlists.size() > 1) names.used.insert("values_" + std::to_string(n.index));
    for (const std::string& name : shown_symbols(netlists)) names.symbol[name] = names.unique(identifier_of(name));
    for (const RenderedNetlist& n : netlists) {
        // Added even for a netlist without results, so that result[i][k] always lines up with
        // netlists[i].results[k].
        names.result.emplace_back();
        for (const RenderedResult& r : n.results) {
            std::string id = identifier_of(r.id);
            // A result's identifier and all names derived from it must be free together, so a
            // clash of any one of them lengthens the base. With the suffix "_num" and an element
            // "Z11_num", result Z11 becomes "Z11_" and its vector "Z11__num".
            for (;;) {
                bool clash = names.used.count(id) != 0;
                for (const std::string& s : suffixes) clash = clash || names.used.count(id + s) != 0;
                if (!clash) break;
                id += '_';
            }
            // The derived names are reserved too, or a later result could take one of them as its
            // own identifier.
            names.used.insert(id);
            for (const std::string& s : suffixes) names.used.insert(id + s);
            names.result.back().push_back(id);
        }
    }
    return names;
}

// ---------------------------------------------------------------------------
// Output in large pieces: text is gathered here and handed to the file when
// the buffer fills and when the sink goes. A result may have millions of
// terms: they are written as they are read, never built into one string.

class Sink {
public:
    // The file is borrowed, not closed. Text still held here is unknown to stdio, so a Sink must
    // be flushed or destroyed before anything else writes to the same FILE; otherwise the pieces
    // come out in the wrong order.
    explicit Sink(FILE* out) : out_(out) {}
    // A copy would hold the same pending bytes and write them a second time when it is destroyed.
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;
    ~Sink() { flush(); }

    // Pending text is flushed before a piece that does not fit, which keeps the order. A piece
    // larger than the whole buffer then goes straight to the file instead of being copied.
    void put(const char* s, size_t n) {
        if (used_ + n > sizeof buffer_) {
            flush();
            if (n > sizeof buffer_) {
                std::fwrite(s, 1, n, out_);
                return;
            }
        }
        std::memcpy(buffer_ + used_, s, n);
        used_ += n;
    }
    void put(std::string_view s) { put(s.data(), s.size()); }
    // A literal: its length is known, and so is the copy.
    template <size_t N>
    void put(const char (&s)[N]) {
        // N counts the terminating zero, which is not copied. Any char array passed alone lands
        // here and is taken at its full length less one, so a partly filled buffer must go through
        // put(pointer, length). There is no bypass for large pieces: the literal has to fit the
        // buffer.
        if (used_ + N > sizeof buffer_) flush();
        std::memcpy(buffer_ + used_, s, N - 1);
        used_ += N - 1;
    }
    void put(char c) {
        if (used_ == sizeof buffer_) flush();
        buffer_[used_++] = c;
    }
    // Hands the text to stdio only; the FILE may still buffer it.
    void flush() {
        if (used_ > 0) std::fwrite(buffer_, 1, used_, out_);
        used_ = 0;
    }

private:
    FILE* out_;
    size_t used_ = 0;
    // The buffer lies inside the object, so every local Sink takes 64 KiB of stack. It is not
    // initialised: only the first used_ bytes mean anything.
    char buffer_[1 << 16];
};

// The shortest decimal of a finite value, into buf (at least 32 bytes).
size_t shortest_chars(char* buf, double value) {
    // No terminating zero is written, so the returned length must be used. The longest double in
    // this form has 24 characters, such as -2.2250738585072014e-308.
    return static_cast<size_t>(std::to_chars(buf, buf + 32, value).ptr - buf);
}

// ---------------------------------------------------------------------------
// Text of a ratio in the algebraic languages (and, with other tokens, TeX).

struct Algebra {
    std::string mul;  // between factors
    // An exponent of 1 does not reach this: the callers write the bare base in that case.
    std::string (*power)(const std::string& base, int exponent);
    // The sign is the caller's business: it is written by PolyText::separate or
    // write_signed_number, which then pass the magnitude.
    void (*number)(Sink&, double magnitude);  // a positive number
    std::string (*symbol)(const Names*, const std::string& name);
    // Borrowed, and must outlive the Algebra. It is null for TeX, whose symbol function does not
    // read it.
    const Names* names;
    std::string open, close;  // parentheses
    // write_ratio closes the wrapper with a single ')', so this text must open exactly one
    // parenthesis.
    std::string constant;     // opens a wrapper that makes a leading constant a number of the language ("" none)
    // Rows are calls to functions that only the Python file defines, so the other languages must
    // leave this at 0.
    size_t rows_from = 0;     // polynomials of this many terms or more are written as rows (0: never)
};

// The base is inserted without parentheses, which holds as long as it is a single identifier or s.
std::string caret_power(const std::string& base, int e) { return base + "^" + std::to_string(e); }
std::string python_power(const std::string& base, int e) { return base + "**" + std::to_string(e); }
std::string tex_power(const std::string& base, int e) { return base + "^{" + std::to_string(e) + "}"; }
// at() throws for a name make_names has not seen, so the Names must be made from the same netlists
// that are then written.
std::string id_symbol(const Names* names, const std::string& name) { return names->symbol.at(name); }
std::string tex_symbol(const Names*, const std::string& name) { return format_latex_symbol(name); }

// Finite numbers go from a local buffer to the sink without building a string, which counts when a
// polynomial has millions of terms.
void plain_number(Sink& out, double v) {
    if (!std::isfinite(v)) {
        out.put(format_shortest(v));
        return;
    }
    char buf[32];
    out.put(buf, shortest_chars(buf, v));
}

// Turns the exponent of the shortest decimal into a power of ten: "1.5e-05" becomes "1.5 \cdot
// 10^{-5}". The spellings "inf" and "nan" contain no 'e' and pass unchanged.
void tex_number(Sink& out, double v) {
    const std::string text = format_shortest(v);
    const size_t e = text.find('e');
    if (e == std::string::npos) {
        out.put(text);
        return;
    }
    // atoi drops the plus sign and leading zeros of the exponent. A mantissa of exactly 1 is left
    // out, so "1e+20" gives "10^{20}"; "-1" need not be considered because the sign has been
    // written already.
    const std::string mantissa = text.substr(0, e);
    const int exponent = std::atoi(text.c_str() + e + 1);
    const std::string power = "10^{" + std::to_string(exponent) + "}";
    out.put(mantissa == "1" ? power : mantissa + " \\cdot " + power);
}

// Python compiles a sum written out by recursion, one level per term: a few
// thousand terms exceed its limit, and SymPy takes minutes to build a sum of
// 10^5 terms term by term. Such polynomials are written as rows, which a
// helper of the file turns into one unevaluated sum in a single pass.
constexpr size_t PYTHON_ROWS_FROM = 500;

// The row format is shared with PolyText::rows: power, coefficient, then pairs of symbol index and
// exponent, separated by commas with no blanks inside a row. Both must change together. _from_args
// does no simplification, so the code itself leaves out factors of 1 and exponents of 1 and
// returns a lone factor bare. The defaults gain=1 and k=0 serve ratios that write_ratio passes
// without a dc form.
constexpr const char* PYTHON_ROWS_HELPER =
    "\n"
    "def _poly(symbols, rows):\n"
    "    \"\"\"Sum of c * s**p * symbols[i]**e * ... over the lines 'p c i e ...' of rows.\n"
    "\n"
    "    The sum and its products are made as they stand, without SymPy's ordering\n"
    "    and collecting of terms (the terms are distinct), which would take minutes.\n"
    "    \"\"\"\n"
    "    numbers, terms = {}, []\n"
    "    for line in rows.split():\n"
    "        row = line.split(',')\n"
    "        c = numbers.get(row[1])\n"
    "        if c is None:\n"
    "            c = numbers[row[1]] = sp.sympify(row[1])\n"
    "        f = [] if c == 1 else [c]\n"
    "        for k in range(2, len(row), 2):\n"
    "            b, e = symbols[int(row[k])], int(row[k + 1])\n"
    "            f.append(b if e == 1 else sp.Pow(b, e))\n"
    "        p = int(row[0])\n"
    "        if p:\n"
    "            f.append(s if p == 1 else sp.Pow(s, p))\n"
    "        terms.append(sp.Mul._from_args(f) if len(f) > 1 else f[0] if f else sp.S.One)\n"
    "    return sp.Add._from_args(terms)\n"
    "\n"
    "def _ratio(num, den, gain=1, k=0):\n"
    "    \"\"\"gain * s**k * num / den, made as it stands: SymPy's product would ask\n"
    "    every term of the sums about their signs.\"\"\"\n"
    "    f = [] if gain == 1 else [sp.sympify(gain)]\n"
    "    if k:\n"
    "        f.append(sp.Pow(s, k))\n"
    "    if num != 1:\n"
    "        f.append(sp.sympify(num))\n"
    "    f.append(sp.Pow(den, -1))\n"
    "    return sp.Mul._from_args(f) if len(f) > 1 else f[0]\n\n";

// The initialisers are positional and follow the order of Algebra's fields. Plain expressions,
// MATLAB and Maxima share one set of tokens; Python differs in its power operator, in the sp.S(
// wrapper and in writing long polynomials as rows.
Algebra algebra_of(Language lang, const Names* names) {
    if (lang == LANG_PYTHON)
        return {"*", python_power, plain_number, id_symbol, names, "(", ")", "sp.S(", PYTHON_ROWS_FROM};
    return {"*", caret_power, plain_number, id_symbol, names, "(", ")", ""};
}

// A thin space between factors, as a primitive kern: KaTeX counts every use
// of the \, macro against its expansion limit, which a few hundred terms reach.
constexpr const char* TEX_THIN = "\\mkern3mu ";

Algebra tex_algebra() { return {TEX_THIN, tex_power, tex_number, tex_symbol, nullptr, "\\left(", "\\right)", ""}; }

// The exponent 0 has no special case and would give "s^0", so callers handle it before calling.
std::string s_power(const Algebra& a, int k) { return k == 1 ? "s" : a.power("s", k); }

// Declared ahead because PolyText::rows writes signed coefficients before the definition appears.
void write_signed_number(Sink& out, double v, const Algebra& a);

// A polynomial as written: the polynomial itself, or (unit) divided by its
// lowest-order coefficient with powers from 0.
struct PolyView {
    // A reference, so a view must not outlive the polynomial it was made from.
    const ResultTerms& terms;
    bool unit;
};

// The empty list stands for zero and counts as a constant as well.
bool is_constant(const ResultTerms& p) {
    return p.size() <= 1 && (p.empty() || (p.front().power == 0 && p.front().factors.empty()));
}

// In the unit form a single term without symbols is one whatever its coefficient and power, since
// both are divided out: 5*s^2 reads as 1.
bool is_one(const PolyView& p) {
    if (p.terms.size() != 1) return false;
    const ResultTerm t = p.terms.front();
    return t.factors.empty() && (p.unit || (t.power == 0 && t.coef == 1.0));
}

// The polynomial, its terms grouped by power of s: a power with several
// terms is written (a + b)*s^k, or -(a + b)*s^k when all of them are negative.
class PolyText {
public:
    PolyText(Sink& out, const Algebra& a) : out_(out), a_(a) {}

    // Needs the terms grouped in ascending power of s, because the unit form takes its scale and
    // shift from the first term. As an example, the terms 1, -R1*C1*s and -R2*C1*s come out as "1
    // - (R1*C1 + R2*C1)*s".
    void write(const PolyView& p) {
        const ResultTerms& terms = p.terms;
        if (terms.empty()) {
            out_.put('0');
            return;
        }
        // The text of each symbol is made once per polynomial and looked up by table index
        // afterwards, rather than once for each term that contains it.
        symbols_.clear();
        for (const std::string& name : terms.symbols()) symbols_.push_back(a_.symbol(a_.names, name));
        const ResultTerm front = terms.front();
        // For 4*s^2 + 8*s^3 as a unit polynomial the scale is 4 and the shift 2, which gives "1 +
        // 2*s".
        scale_ = p.unit ? front.coef : 1.0;
        shift_ = p.unit ? front.power : 0;
        unit_ = p.unit;
        // The same threshold decides in write_ratio whether _ratio is used and in format_sympy
        // whether the helper functions are written; the three tests have to agree.
        if (a_.rows_from > 0 && terms.size() >= a_.rows_from) {
            rows(terms);
            return;
        }
        bool first = true;
        for (size_t g = 0; g < terms.group_count(); ++g) {
            const size_t begin = terms.group_begin(g), end = terms.group_end(g);
            const int k = terms.group_power(g) - shift_;
            // The constant group has no power to factor out and a lone term needs no parentheses,
            // so both are written term by term with their own signs.
            if (k == 0 || end - begin == 1) {
                auto it = terms.at(begin);
                for (size_t i = begin; i < end; ++i, ++it) {
                    const double c = coef(*it, i);
                    separate(&first, c < 0.0);
                    body(*it, c, k, true);
                }
                continue;
            }
            bool all_negative = true;
            auto it = terms.at(begin);
            // One term that is not negative settles the question, so the scan ends there; the
            // iterator is therefore set back to the group's start before writing.
            for (size_t i = begin; i < end && all_negative; ++i, ++it) all_negative = coef(*it, i) < 0.0;
            separate(&first, all_negative);
            out_.put(a_.open);
            bool inner = true;
            it = terms.at(begin);
            for (size_t i = begin; i < end; ++i, ++it) {
                const double c = coef(*it, i);
                // Signs inside the parentheses are relative to the one in front. If that is a
                // minus, all the terms are negative and each shows as positive; otherwise each
                // keeps its own sign.
                separate(&inner, (c < 0.0) != all_negative);
                // The power is left to the text after the closing parenthesis, so body must not
                // write it too.
                body(*it, c, k, false);
            }
            out_.put(a_.close);
            out_.put(a_.mul);
            out_.put(s_power(a_, k));
        }
    }

private:
    // _poly((symbols), """lines""") with a line "power,coefficient,symbol index,exponent,..." per term.
    void rows(const ResultTerms& terms) {
        // Each symbol is followed by a comma, the last one included: "(R1, )" is a tuple in
        // Python, while "(R1)" would be just the symbol. Without symbols the tuple is "()".
        out_.put("_poly((");
        for (const std::string& symbol : symbols_) {
            out_.put(symbol);
            out_.put(", ");
        }
        out_.put("), \"\"\"");
        size_t i = 0;
        for (const ResultTerm& t : terms) {
            // The helper splits the text at white space, so the line break ends the previous row.
            out_.put('\n');
            out_.put(std::to_string(t.power - shift_));
            out_.put(',');
            write_signed_number(out_, coef(t, i), a_);
            for (size_t f = 0; f < t.factors.size(); ++f) {
                out_.put(',');
                // This index counts in the symbol table's order, which is the order the tuple
                // above was written in.
                out_.put(std::to_string(t.factors.index(f)));
                out_.put(',');
                out_.put(std::to_string(t.factors.exponent(f)));
            }
            ++i;
        }
        out_.put("\n\"\"\")");
    }

    // index is the term's place in the whole polynomial, not within its power group. In the unit
    // form the first term is 1 by definition; the others are divided by its coefficient, so 2 and
    // 5 become 1 and 2.5.
    double coef(const ResultTerm& t, size_t index) const {
        if (!unit_) return t.coef;
        return index == 0 ? 1.0 : t.coef / scale_;
    }

    // The first term takes a bare minus or nothing; later terms take a spaced operator. Groups
    // keep their own flag, so counting starts afresh inside parentheses.
    void separate(bool* first, bool negative) {
        if (*first) {
            if (negative) out_.put('-');
            *first = false;
        } else {
            out_.put(negative ? " - " : " + ");
        }
    }

    // A term without its sign: number, symbols and powers joined by mul.
    void body(const ResultTerm& t, double c, int power, bool with_s) {
        // Tells whether something has been written for this term, so that the multiplication sign
        // appears only between parts.
        bool any = false;
        auto part = [&]() {
            if (any) out_.put(a_.mul);
            any = true;
        };
        const double magnitude = std::abs(c);
        // A magnitude of 1 is dropped unless the term would then be empty. With c = -1 and R1 the
        // body is "R1"; with no symbols and power 2 it is "s^2"; with no symbols inside a group it
        // has to be "1", as in (1 + R1)*s.
        if (magnitude != 1.0 || (t.factors.empty() && (!with_s || power == 0))) {
            part();
            a_.number(out_, magnitude);
        }
        for (size_t f = 0; f < t.factors.size(); ++f) {
            part();
            const std::string& base = symbols_[static_cast<size_t>(t.factors.index(f))];
            const int e = t.factors.exponent(f);
            if (e > 1)
                out_.put(a_.power(base, e));
            else
                out_.put(base);
        }
        if (with_s && power > 0) {
            part();
            out_.put(s_power(a_, power));
        }
    }

    Sink& out_;
    const Algebra& a_;
    std::vector<std::string> symbols_;
    double scale_ = 1.0;
    int shift_ = 0;
    bool unit_ = false;
};

void write_poly(Sink& out, const Algebra& a, const PolyView& p) { PolyText(out, a).write(p); }

// Negative zero compares equal to zero and gets no minus sign.
void write_signed_number(Sink& out, double v, const Algebra& a) {
    if (v < 0.0) out.put('-');
    a.number(out, std::abs(v));
}

// "(N)/(D)", or in the dc form "gain*s^k*(N')/(D')". A constant in front is
// wrapped when the language asks for it (Python would divide plain numbers).
void write_ratio(Sink& out, const FinishedResult& f, const Algebra& a) {
    // There are three layouts: a _ratio call when either polynomial is long, a plain quotient, and
    // the dc form with the gain and power of s in front. The parentheses around each polynomial
    // keep its sum together under the division.
    const ResultTerms& num = f.numerator.terms;
    const ResultTerms& den = f.denominator.terms;
    // One long side is enough to choose the call. The shorter side is still written as an ordinary
    // sum, which _ratio accepts just as well.
    if (a.rows_from > 0 && (num.size() >= a.rows_from || den.size() >= a.rows_from)) {
        out.put("_ratio(");
        write_poly(out, a, {num, f.dc_form});
        out.put(", ");
        write_poly(out, a, {den, f.dc_form});
        // Left out for a plain ratio, where the helper's defaults of gain 1 and power 0 apply.
        if (f.dc_form) {
            out.put(", ");
            write_signed_number(out, f.gain, a);
            out.put(", ");
            out.put(std::to_string(f.s_power));
        }
        out.put(")");
        return;
    }
    if (!f.dc_form) {
        // Only the numerator needs the wrapper: one SymPy operand makes the whole division
        // SymPy's. "(sp.S(1))/(2)" stays the fraction 1/2, while "(1)/(2)" would be the float 0.5.
        const bool wrap = !a.constant.empty() && is_constant(num);
        out.put('(');
        if (wrap) out.put(a.constant);
        write_poly(out, a, {num, false});
        if (wrap) out.put(')');
        out.put(")/(");
        write_poly(out, a, {den, false});
        out.put(')');
        return;
    }
    // The gain is always a number, so it is wrapped whenever the language has a wrapper, without
    // looking at the polynomials.
    if (!a.constant.empty()) out.put(a.constant);
    write_signed_number(out, f.gain, a);
    if (!a.constant.empty()) out.put(')');
    if (f.s_power > 0) {
        out.put(a.mul);
        out.put(s_power(a, f.s_power));
    }
    out.put(a.mul);
    out.put('(');
    write_poly(out, a, {num, true});
    out.put(")/");
    // A negative power moves into the denominator: gain 5, power -1 and denominator 1 + 2*s give
    // "5*(1)/(s*(1 + 2*s))". Without the outer parentheses the quotient would be multiplied by the
    // second factor rather than divided by it.
    if (f.s_power < 0) {
        out.put('(');
        out.put(s_power(a, -f.s_power));
        out.put(a.mul);
    }
    out.put('(');
    write_poly(out, a, {den, true});
    out.put(')');
    if (f.s_power < 0) out.put(')');
}

// ---------------------------------------------------------------------------
// Small helpers of the writers.

// before, the ratio, after: each a piece of one line.
void print_ratio(FILE* out, const std::string& before, const FinishedResult& f, const Algebra& a,
                 const std::string& after) {
    // The sink is destroyed on return and so passes everything to the file, which lets callers use
    // fprintf directly before and after.
    Sink sink(out);
    sink.put(before);
    write_ratio(sink, f, a);
    sink.put(after);
}

std::string comment_safe(const std::string& text, const std::string& closer) {
    std::string out = format_utf8(text);
    // An empty closer is found at every position, and with each insertion lengthening the text the
    // loop below would never end.
    if (closer.empty()) return out;
    for (size_t at = out.find(closer); at != std::string::npos; at = out.find(closer, at + 1))
        out.insert(at + 1, 1, ' ');
    return out;
}

// The file name and title go in as they are; callers pass the line through comment_safe.
std::string netlist_line(const RenderedNetlist& n) {
    std::string line = "netlist " + std::to_string(n.index) + ": " + n.report->file;
    if (n.report->title) line += " (" + *n.report->title + ")";
    return line;
}

// " id id=name ...": the identifier of each symbol of the netlist's results,
// with the element's name where the two differ.
std::string symbols_line(const RenderedNetlist& n, const Names& names) {
    // Returns an empty string when no result has a symbol, which callers use to leave the line
    // out. An element "R.1" appears as " R_1=R.1", an unchanged name as " R1".
    std::vector<std::string> symbols;
    for (const RenderedResult& r : n.results) {
        collect_symbols(r.finished.numerator, &symbols);
        collect_symbols(r.finished.denominator, &symbols);
    }
    std::string line;
    for (const std::string& s : symbols) {
        const std::string& id = names.symbol.at(s);
        line += " " + (id == s ? id : id + "=" + s);
    }
    return line;
}

// Why a result has no expression to write: "" when it has one.
const char* absent_reason(const FinishedResult& f) {
    // Tested first because finish_result returns an incomplete result with empty polynomials,
    // which the next test would mistake for a zero denominator. The return value is never null, so
    // callers look at its first character.
    if (!f.source->complete) return "not computed (memory ran out)";
    if (f.denominator.terms.empty()) return "does not exist for this network (its denominator is zero)";
    return "";
}

// The report's values, each name once with the first value given to it.
std::vector<std::pair<std::string, double>> first_values(const NetlistReport& report) {
    // Keeps the report's order and also values that are not finite, unlike finish_value_map, which
    // drops those.
    std::vector<std::pair<std::string, double>> out;
    std::set<std::string> seen;
    for (const auto& v : report.values)
        if (seen.insert(v.first).second) out.push_back(v);
    return out;
}

// Has to match the test by which format_numbers skips a result, or a heading or an empty comment
// block would be written with nothing in it. Roots count when they were asked for, even if there
// are none.
bool any_numbers(const std::vector<RenderedNetlist>& netlists) {
    for (const RenderedNetlist& n : netlists)
        for (const RenderedResult& r : n.results)
            if (!r.at.empty() || !r.sweep.empty() || r.roots) return true;
    return false;
}

void write_numbers_commented(const std::vector<RenderedNetlist>& netlists, const char* prefix, FILE* out) {
    // prefix is the language's line comment mark, which format_numbers repeats on every line it
    // writes.
    if (!any_numbers(netlists)) return;
    std::fprintf(out, "\n");
    format_numbers(netlists, prefix, out);
}

// Backslash and single quote are escaped so that they cannot end or alter the literal: a'b becomes
// 'a\'b'.
std::string python_string(const std::string& text) {
    std::string out = "'";
    for (char c : format_utf8(text)) {
        if (c == '\\' || c == '\'') out += '\\';
        out += c;
    }
    return out + "'";
}

// Octave and MATLAB expect the highest power first, so the array is read backwards: {1, 0, 2},
// which is 1 + 2 s^2, gives "[2 0 1]". Inner zeros stay in place because position alone carries
// the power.
std::string matlab_vector(const std::vector<double>& ascending) {
    std::string text = "[";
    for (size_t k = ascending.size(); k-- > 0;) text += format_shortest(ascending[k]) + (k > 0 ? " " : "");
    return text + "]";
}

std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (char ch : format_utf8(text)) {
        // As a plain char a byte from 0x80 up may be negative and would pass the control character
        // test below.
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += ch;
            }
        }
    }
    return out + "\"";
}

// JSON has no spelling for infinity or NaN.
std::string json_number(double v) { return std::isfinite(v) ? format_shortest(v) : "null"; }

// The terms as json. Terms share their leading factors with the term before
// them, and so does the text of their symbols; a power's and a value's text
// is made when it changes.
void write_json_terms(Sink& out, const ResultPolynomial& p) {
    // The texts of the symbols are quoted and escaped once, then reused for every term.
    std::vector<std::string> symbols;
    for (const std::string& name : p.terms.symbols()) symbols.push_back(json_string(name));
    std::string factors;  // the current term's "name": exponent, ...
    // length_after[k] is the length of the factor text after its first k factors, with one more
    // entry than factors for the empty start. If a term was "R1": 1, "C1": 1 and the next shares
    // only R1, the text is cut to length_after[1] = 7 characters and extended from there.
    size_t length_after[ResultFactors::CAPACITY + 1];
    length_after[0] = 0;
    char power_text[16], coef_text[32], exponent_text[16];
    size_t power_length = 0, coef_length = 0;
    int power = -1;
    double coef = 0.0;
    out.put('[');
    for (auto it = p.terms.begin(), end = p.terms.end(); it != end; ++it) {
        const ResultTerm& t = *it;
        if (it.index() == 0 || t.power != power) {
            power = t.power;
            power_length =
                static_cast<size_t>(std::to_chars(power_text, power_text + sizeof power_text, power).ptr - power_text);
        }
        // Zero and negative zero compare equal but are written differently, hence the sign test.
        // NaN is unequal to itself, so its text is simply made again.
        if (it.index() == 0 || !(t.coef == coef && std::signbit(t.coef) == std::signbit(coef))) {
            coef = t.coef;
            // 4 is the length of "null", which the buffer holds without a terminating zero.
            coef_length = std::isfinite(coef) ? shortest_chars(coef_text, coef) : 4;
            if (!std::isfinite(coef)) std::memcpy(coef_text, "null", 4);
        }
        // The first term must report 0 shared factors, since only length_after[0] is set by then.
        // Each later entry is valid because the term before it has filled or kept it.
        const size_t shared = static_cast<size_t>(it.shared());
        factors.resize(length_after[shared]);
        for (size_t k = shared; k < t.factors.size(); ++k) {
            // The comma depends on the place in the whole term, not on the first factor appended
            // here, so it also comes right after a kept prefix.
            if (k > 0) factors += ", ";
            factors += symbols[static_cast<size_t>(t.factors.index(k))];
            factors += ": ";
            factors.append(
                exponent_text,
                std::to_chars(exponent_text, exponent_text + sizeof exponent_text, t.factors.exponent(k)).ptr);
            length_after[k + 1] = factors.size();
        }
        if (it.index() > 0) out.put(", ");
        out.put("{\"s\": ");
        out.put(power_text, power_length);
        out.put(", \"coef\": ");
        out.put(coef_text, coef_length);
        out.put(", \"symbols\": {");
        out.put(factors);
        out.put("}}");
    }
    out.put(']');
}

// The whole list is built as one string; a part that is not finite becomes null through
// json_number, so a point always has all its keys.
std::string json_points(const std::vector<FrequencyPoint>& points) {
    std::string text = "[";
    for (size_t i = 0; i < points.size(); ++i) {
        const FrequencyPoint& p = points[i];
        text += std::string(i > 0 ? ",\n            " : "") + "{\"freq_hz\": " + json_number(p.freq_hz) +
                ", \"re\": " + json_number(p.value.real()) + ", \"im\": " + json_number(p.value.imag()) +
                ", \"db\": " + json_number(p.db) + ", \"deg\": " + json_number(p.deg) + "}";
    }
    return text + "]";
}

std::string json_roots(const std::vector<std::complex<double>>& roots) {
    std::string text = "[";
    for (size_t i = 0; i < roots.size(); ++i)
        text += std::string(i > 0 ? ", " : "") + "{\"re\": " + json_number(roots[i].real()) +
                ", \"im\": " + json_number(roots[i].imag()) + "}";
    return text + "]";
}

// Null for any other mode, which format_json writes as a JSON null and does not use as a default
// reference.
const char* mode_name(int mode) {
    switch (mode) {
    case REFERENCE_Y0: return "Y0";
    case REFERENCE_Z0: return "Z0";
    case REFERENCE_UNITY: return "unity";
    default: return nullptr;
    }
}

}  // namespace

// ---------------------------------------------------------------------------

std::string format_shortest(double value) {
    // The result is the shortest text that reads back to the same double: 0.1 stays "0.1" and 1e-6
    // becomes "1e-06". NaN and the infinities are spelled out here, so the text is the same
    // whatever the library prints, and a NaN's sign is dropped.
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0.0 ? "-inf" : "inf";
    char buf[64];
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

// Copies sequences whose lead byte, length and continuation bytes fit together, and replaces any
// other byte by U+FFFD. Only one byte is skipped after a misfit, so reading resumes at the next
// possible lead byte: a three-byte character cut off after two bytes gives two replacements.
std::string format_utf8(const std::string& text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The length comes from the lead byte's high bits; 0 marks a byte that cannot begin a
        // sequence, such as a stray continuation byte.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
        // The length is checked against the end of the text before the continuation bytes are
        // read. Lead bytes 0xc0 and 0xc1 are refused because they could only encode ASCII in two
        // bytes.
        bool ok = len > 0 && i + len <= text.size() && !(len == 2 && c < 0xc2);
        for (size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(text[i + k]) & 0xc0) == 0x80;
        if (ok) {
            out.append(text, i, len);
            i += len;
        } else {
            out += "\xef\xbf\xbd";
            ++i;
        }
    }
    return out;
}

// TeX's special characters escaped, for \mathrm{} (math) or \text{} (text).
static std::string latex_escape(const std::string& text, bool in_text) {
    // Some characters need a different command in math and in text. The math commands end in a
    // blank, which separates them from a following letter; the text ones end in {} because a blank
    // would be swallowed there.
    std::string out;
    for (char c : text) {
        switch (c) {
        case '_':
        case '#':
        case '$':
        case '%':
        case '&':
        case '{':
        case '}':
            out += '\\';
            out += c;
            break;
        case '\\': out += in_text ? "\\textbackslash{}" : "\\backslash "; break;
        case '^': out += in_text ? "\\textasciicircum{}" : "\\hat{}"; break;
        case '~': out += in_text ? "\\textasciitilde{}" : "\\sim "; break;
        case '<': out += in_text ? "\\textless{}" : "<"; break;
        case '>': out += in_text ? "\\textgreater{}" : ">"; break;
        default: out += c;
        }
    }
    return out;
}

std::string format_latex_symbol(const std::string& name) {
    size_t letters = 0;
    while (letters < name.size() && std::isalpha(static_cast<unsigned char>(name[letters]))) ++letters;
    // Only a name of letters followed by nothing but digits gets a subscript: "R1" gives "R_{1}"
    // and "Rin2" gives "\mathrm{Rin}_{2}". "R1a" has a letter after the digit and stays whole as
    // "\mathrm{R1a}".
    bool digits_after = letters > 0 && letters < name.size();
    for (size_t k = letters; k < name.size(); ++k)
        digits_after = digits_after && std::isdigit(static_cast<unsigned char>(name[k]));
    const std::string head = name.substr(0, digits_after ? letters : name.size());
    // A single letter is left in math italics; longer names are set upright so that they do not
    // read as a product of letters.
    std::string tex = head.size() == 1 && std::isalpha(static_cast<unsigned char>(head[0]))
                          ? head
                          : "\\mathrm{" + latex_escape(format_utf8(head), false) + "}";
    if (digits_after) tex += "_{" + name.substr(letters) + "}";
    return tex;
}

void format_numbers(const std::vector<RenderedNetlist>& netlists, const char* prefix, FILE* out) {
    auto row = [&](const FrequencyPoint& p) {
        std::fprintf(out, "%s %16.12g %20.12g %20.12g %20.12g %20.12g\n", prefix, p.freq_hz, p.value.real(),
                     p.value.imag(), p.db, p.deg);
    };
    // hz is the number of rad/s in one Hz, so dividing by it converts. A pair's line describes
    // both conjugate roots at once, with its natural frequency and Q.
    auto root_line = [&](const RootInfo& r) {
        const double re = r.value.real(), im = r.value.imag();
        const double hz = 2.0 * std::numbers::pi;
        if (r.pair)
            std::fprintf(out, "%s   %.12g +- j %.12g rad/s = %.12g +- j %.12g Hz; wn %.12g rad/s = %.12g Hz, Q %.12g\n",
                         prefix, re, im, re / hz, im / hz, r.wn, r.wn / hz, r.q);
        else
            std::fprintf(out, "%s   %.12g rad/s = %.12g Hz\n", prefix, re, re / hz);
    };
    bool first = true;
    for (const RenderedNetlist& n : netlists) {
        for (const RenderedResult& r : n.results) {
            // The same condition as in any_numbers; the two must stay alike.
            if (r.at.empty() && r.sweep.empty() && !r.roots) continue;
            if (!first) std::fprintf(out, "%s\n", prefix);
            first = false;
            const std::string title = r.id + " = " + r.finished.source->definition;
            if (!r.at.empty() || !r.sweep.empty()) {
                std::fprintf(out, "%s %s at s = j 2 pi f\n", prefix, title.c_str());
                std::fprintf(out, "%s %16s %20s %20s %20s %20s\n", prefix, "freq_hz", "re", "im", "dB", "deg");
                for (const FrequencyPoint& p : r.at) row(p);
                for (const FrequencyPoint& p : r.sweep) row(p);
            }
            if (r.roots) {
                // A separating line is needed only if a table of this result comes before the
                // roots.
                if (!r.at.empty() || !r.sweep.empty()) std::fprintf(out, "%s\n", prefix);
                std::fprintf(out, "%s %s poles and zeros\n", prefix, title.c_str());
                // The pairs hold pointers, so the root lists are not copied into the temporary
                // list.
                for (const auto& [label, roots] : {std::pair{"zeros", &r.zeros}, std::pair{"poles", &r.poles}}) {
                    const std::vector<RootInfo> info = numeric_describe_roots(*roots);
                    std::fprintf(out, "%s %s:%s\n", prefix, label, info.empty() ? " none" : "");
                    for (const RootInfo& i : info) root_line(i);
                }
            }
        }
    }
}

void format_expr(const std::vector<RenderedNetlist>& netlists, const RenderOptions& options, FILE* out) {
    // The Algebra below keeps a pointer to names, so names must be declared first and live until
    // the last ratio is written.
    const Names names = make_names(LANG_EXPR, netlists);
    const Algebra a = algebra_of(LANG_EXPR, &names);
    std::fprintf(out, "# kelvane %s: one line per result, name = (numerator)/(denominator)  # definition\n",
                 options.version.c_str());
    for (size_t i = 0; i < netlists.size(); ++i) {
        const RenderedNetlist& n = netlists[i];
        std::fprintf(out, "# %s\n", comment_safe(netlist_line(n), "").c_str());
        const std::string symbols = symbols_line(n, names);
        if (!symbols.empty()) std::fprintf(out, "# symbols:%s\n", comment_safe(symbols, "").c_str());
        for (size_t k = 0; k < n.results.size(); ++k) {
            const RenderedResult& r = n.results[k];
            const std::string definition = comment_safe(r.finished.source->definition, "");
            // A result without an expression keeps its line as a comment, so the reader sees the
            // name and the reason instead of a gap.
            if (*absent_reason(r.finished) != '\0') {
                std::fprintf(out, "# %s: %s  # %s\n", names.result[i][k].c_str(), absent_reason(r.finished),
                             definition.c_str());
                continue;
            }
            print_ratio(out, names.result[i][k] + " = ", r.finished, a, "  # " + definition + "\n");
        }
    }
    write_numbers_commented(netlists, "#", out);
}

void format_sympy(const std::vector<RenderedNetlist>& netlists, const RenderOptions& options, FILE* out) {
    // The order of the output is fixed by what Python needs: the import and s come before the
    // helpers that use them, then the symbols, the expressions, and last the dictionaries that
    // refer to the expressions.
    const Names names = make_names(LANG_PYTHON, netlists);
    const Algebra a = algebra_of(LANG_PYTHON, &names);
    std::fprintf(out, "# kelvane %s: two-port parameters as SymPy expressions.\n", options.version.c_str());
    std::fprintf(out, "# results maps each name to its expression, definitions to its definition;\n");
    std::fprintf(out, "# values%s maps symbols to the numeric values the netlist gives them.\n",
                 netlists.size() > 1 ? "_N" : "");
    std::fprintf(out, "import sympy as sp\n\ns = sp.Symbol('s')\n");
    // The helpers are written once, and only if some polynomial reaches the size at which
    // write_ratio calls them.
    bool rows = false;
    for (const RenderedNetlist& n : netlists)
        for (const RenderedResult& r : n.results)
            rows = rows || r.finished.numerator.terms.size() >= a.rows_from ||
                   r.finished.denominator.terms.size() >= a.rows_from;
    if (rows) std::fputs(PYTHON_ROWS_HELPER, out);
    for (const std::string& name : shown_symbols(netlists))
        std::fprintf(out, "%s = sp.Symbol(%s)\n", names.symbol.at(name).c_str(), python_string(name).c_str());
    // Gathered during the loop and written after it, because the entries refer to variables that
    // must already be assigned.
    std::string results, definitions;
    for (size_t i = 0; i < netlists.size(); ++i) {
        const RenderedNetlist& n = netlists[i];
        std::fprintf(out, "\n# %s\n", comment_safe(netlist_line(n), "").c_str());
        for (size_t k = 0; k < n.results.size(); ++k) {
            const RenderedResult& r = n.results[k];
            const std::string& id = names.result[i][k];
            std::fprintf(out, "# %s: %s\n", id.c_str(), comment_safe(r.finished.source->definition, "").c_str());
            if (*absent_reason(r.finished) != '\0') {
                // The variable is defined even without an expression, since the results dictionary
                // lists every identifier.
                std::fprintf(out, "%s = None  # %s\n", id.c_str(), absent_reason(r.finished));
            } else {
                print_ratio(out, id + " = ", r.finished, a, "\n");
            }
            results += (results.empty() ? "" : ", ") + python_string(id) + ": " + id;
            definitions += (definitions.empty() ? "" : ",\n               ") + python_string(id) + ": " +
                           python_string(r.finished.source->definition);
        }
        std::string values;
        // The keys are built from the element's real name rather than from its variable: SymPy
        // symbols of equal name are equal, so they match those in the expressions, and values of
        // elements that appear in no result need no variable.
        for (const auto& [name, value] : first_values(*n.report))
            values += (values.empty() ? "" : ", ") + std::string("sp.Symbol(") + python_string(name) +
                      "): " + format_shortest(value);
        std::fprintf(out, "%s = {%s}\n", netlists.size() > 1 ? ("values_" + std::to_string(n.index)).c_str() : "values",
                     values.c_str());
    }
    std::fprintf(out, "\nresults = {%s}\ndefinitions = {%s}\n", results.c_str(), definitions.c_str());
    write_numbers_commented(netlists, "#", out);
}

void format_maxima(const std::vector<RenderedNetlist>& netlists, const RenderOptions& options, FILE* out) {
    const Names names = make_names(LANG_MAXIMA, netlists);
    const Algebra a = algebra_of(LANG_MAXIMA, &names);
    std::fprintf(out, "/* kelvane %s: two-port parameters for Maxima */\n", options.version.c_str());
    for (size_t i = 0; i < netlists.size(); ++i) {
        const RenderedNetlist& n = netlists[i];
        std::fprintf(out, "/* %s */\n", comment_safe(netlist_line(n), "*/").c_str());
        const std::string symbols = symbols_line(n, names);
        if (!symbols.empty()) std::fprintf(out, "/* symbols:%s */\n", comment_safe(symbols, "*/").c_str());
        for (size_t k = 0; k < n.results.size(); ++k) {
            const RenderedResult& r = n.results[k];
            std::fprintf(out, "/* %s: %s */\n", names.result[i][k].c_str(),
                         comment_safe(r.finished.source->definition, "*/").c_str());
            if (*absent_reason(r.finished) != '\0')
                std::fprintf(out, "/* %s */\n", absent_reason(r.finished));
            else
                print_ratio(out, names.result[i][k] + ": ", r.finished, a, ";\n");
        }
    }
    // The tables go into a single block comment, so the lines need no comment mark and the prefix
    // is empty.
    if (any_numbers(netlists)) {
        std::fprintf(out, "/*\n");
        format_numbers(netlists, "", out);
        std::fprintf(out, "*/\n");
    }
}

void format_matlab(const std::vector<RenderedNetlist>& netlists, const RenderOptions& options, FILE* out) {
    // Each result may also define NAME_num and NAME_den, so these are reserved together with its
    // own name.
    const Names names = make_names(LANG_MATLAB, netlists, {"_num", "_den"});
    const Algebra a = algebra_of(LANG_MATLAB, &names);
    // Symbolic support is needed for every result that is written as an expression. That includes
    // a complete result without numbers even when no symbol remains in it, because its expression
    // still contains s.
    bool symbolic = false;
    for (const RenderedNetlist& n : netlists)
        for (const RenderedResult& r : n.results)
            symbolic = symbolic || (r.finished.source->complete && !r.finished.has_numbers) || r.finished.symbolic;
    std::fprintf(out, "%% kelvane %s: two-port parameters for Octave or MATLAB.\n", options.version.c_str());
    std::fprintf(out, "%% NAME_num and NAME_den: numeric coefficients in descending powers of s, for tf().\n");
    if (symbolic) {
        std::fprintf(out, "%% Symbolic results need the symbolic package (Octave) or the Symbolic Math Toolbox.\n");
        // pkg exists in Octave only, so the call is guarded and MATLAB skips it.
        std::fprintf(out, "if exist('OCTAVE_VERSION', 'builtin'), pkg load symbolic; end\n");
        std::string syms = "syms s";
        for (const std::string& name : shown_symbols(netlists)) syms += " " + names.symbol.at(name);
        std::fprintf(out, "%s\n", syms.c_str());
    }
    for (size_t i = 0; i < netlists.size(); ++i) {
        const RenderedNetlist& n = netlists[i];
        std::fprintf(out, "\n%% %s\n", comment_safe(netlist_line(n), "").c_str());
        const std::string symbols = symbols_line(n, names);
        if (!symbols.empty()) std::fprintf(out, "%% symbols:%s\n", comment_safe(symbols, "").c_str());
        for (size_t k = 0; k < n.results.size(); ++k) {
            const RenderedResult& r = n.results[k];
            const FinishedResult& f = r.finished;
            const std::string& id = names.result[i][k];
            std::fprintf(out, "%% %s: %s\n", id.c_str(), comment_safe(f.source->definition, "").c_str());
            if (*absent_reason(f) != '\0') {
                std::fprintf(out, "%% %s\n", absent_reason(f));
                continue;
            }
            // With numbers and no symbols left, the result is written as coefficient vectors and a
            // transfer function instead of a symbolic expression, and the file then needs no
            // symbolic package for it.
            const bool numeric_only = !f.symbolic && f.has_numbers;
            if (!numeric_only) print_ratio(out, id + " = ", f, a, ";\n");
            if (f.has_numbers) {
                // The dc form is shown as a comment for the reader; the vectors below carry the
                // same ratio as code.
                if (f.dc_form) print_ratio(out, "% " + id + " = ", f, a, "\n");
                std::fprintf(out, "%s_num = %s;\n%s_den = %s;\n", id.c_str(), matlab_vector(f.numbers.num).c_str(),
                             id.c_str(), matlab_vector(f.numbers.den).c_str());
                // Without tf() the name becomes a function of s instead. The elementwise ./ lets
                // it take a whole array of frequencies.
                if (numeric_only)
                    std::fprintf(out,
                                 "if exist('tf'), %s = tf(%s_num, %s_den); "
                                 "else, %s = @(s) polyval(%s_num, s) ./ polyval(%s_den, s); end\n",
                                 id.c_str(), id.c_str(), id.c_str(), id.c_str(), id.c_str(), id.c_str());
            }
        }
    }
    write_numbers_commented(netlists, "%", out);
}

void format_latex(const std::vector<RenderedNetlist>& netlists, const RenderOptions& options, FILE* out) {
    // No Names are needed: TeX typesets the element names themselves and has no identifiers that
    // could clash.
    const Algebra a = tex_algebra();
    std::fprintf(out, "%% kelvane %s: two-port parameters (amsmath or KaTeX: aligned, \\frac)\n",
                 options.version.c_str());
    auto escape_text = [](const std::string& text) { return latex_escape(format_utf8(text), true); };
    for (const RenderedNetlist& n : netlists) {
        std::fprintf(out, "%% %s\n\\[\n\\begin{aligned}\n", comment_safe(netlist_line(n), "").c_str());
        bool first = true;
        for (const RenderedResult& r : n.results) {
            const FinishedResult& f = r.finished;
            std::string name = format_latex_symbol(f.source->name);
            // The netlist's number is added as a superscript, since several netlists may show the
            // same parameter.
            if (netlists.size() > 1) name += "^{(" + std::to_string(n.index) + ")}";
            // One sink per row, destroyed at the end of the iteration, so its text reaches the
            // file before the closing lines that fprintf writes.
            Sink sink(out);
            // The line break is written ahead of every row but the first, which leaves none after
            // the last.
            sink.put(first ? "" : " \\\\\n");
            sink.put(name);
            sink.put(" &= ");
            if (*absent_reason(f) != '\0') {
                sink.put("\\text{");
                sink.put(absent_reason(f));
                sink.put("}");
            } else if (finished_terms(f) > LATEX_MOST_TERMS) {
                // A ratio over the limit keeps its row, with the number of terms in place of the
                // formula.
                sink.put("\\text{" + std::to_string(finished_terms(f)) +
                         " terms, too many to typeset (the expr, sympy and json formats hold it)}");
            } else {
                auto frac = [&](const PolyView& num, const PolyView& den) {
                    if (is_one(den)) {
                        write_poly(sink, a, num);
                        return;
                    }
                    sink.put("\\frac{");
                    write_poly(sink, a, num);
                    sink.put("}{");
                    write_poly(sink, a, den);
                    sink.put("}");
                };
                if (!f.dc_form) {
                    frac({f.numerator.terms, false}, {f.denominator.terms, false});
                } else {
                    write_signed_number(sink, f.gain, a);
                    if (f.s_power > 0) sink.put(TEX_THIN + s_power(a, f.s_power));
                    const PolyView num{f.numerator.terms, true}, den{f.denominator.terms, true};
                    // A negative power of s joins the denominator, whose polynomial then needs
                    // parentheses of its own: the lower part for power -2 is
                    // s^{2}\left(...\right).
                    if (f.s_power < 0) {
                        sink.put(TEX_THIN);
                        sink.put("\\frac{");
                        write_poly(sink, a, num);
                        sink.put("}{" + s_power(a, -f.s_power) + "\\left(");
                        write_poly(sink, a, den);
                        sink.put("\\right)}");
                    } else {
                        sink.put(TEX_THIN);
                        frac(num, den);
                    }
                }
            }
            sink.put(" && \\text{" + escape_text(f.source->definition) + "}");
            first = false;
        }
        std::fprintf(out, "\n\\end{aligned}\n\\]\n");
    }
    write_numbers_commented(netlists, "%", out);
}

void format_json(const std::vector<RenderedNetlist>& netlists, const RenderOptions& options, FILE* out) {
    // Names and definitions are written as they are, merely quoted, since JSON keys need not be
    // identifiers. Pieces from fprintf and from a Sink alternate, so the order of the output
    // depends on where the sink ends.
    std::fprintf(out, "{\"kelvane\": %s, \"netlists\": [", json_string(options.version).c_str());
    for (size_t i = 0; i < netlists.size(); ++i) {
        const NetlistReport& rep = *netlists[i].report;
        std::fprintf(out, "%s\n  {\"title\": %s,\n   \"ports\": [[%s, %s], [%s, %s]],\n   \"values\": {",
                     i > 0 ? "," : "", rep.title ? json_string(*rep.title).c_str() : "null",
                     json_string(rep.ports[0][0]).c_str(), json_string(rep.ports[0][1]).c_str(),
                     json_string(rep.ports[1][0]).c_str(), json_string(rep.ports[1][1]).c_str());
        const std::vector<std::pair<std::string, double>> values = first_values(rep);
        for (size_t k = 0; k < values.size(); ++k)
            std::fprintf(out, "%s%s: %s", k > 0 ? ", " : "", json_string(values[k].first).c_str(),
                         json_number(values[k].second).c_str());
        std::fprintf(out, "},\n   \"results\": [");
        const std::vector<RenderedResult>& results = netlists[i].results;
        for (size_t k = 0; k < results.size(); ++k) {
            const RenderedResult& r = results[k];
            const FinishedResult& f = r.finished;
            const Result& src = *f.source;
            std::fprintf(out, "%s\n     {\"name\": %s, \"definition\": %s", k > 0 ? "," : "",
                         json_string(src.name).c_str(), json_string(src.definition).c_str());
            if (src.complete) {
                // Its scope ends with this block, which flushes it before the next fprintf; a
                // longer life would put the terms after the text that should follow them. A zero
                // denominator is written as an empty list, while an incomplete result has null.
                Sink sink(out);
                sink.put(",\n      \"numerator\": ");
                write_json_terms(sink, f.numerator);
                sink.put(",\n      \"denominator\": ");
                write_json_terms(sink, f.denominator);
            } else {
                std::fprintf(out, ", \"complete\": false, \"numerator\": null, \"denominator\": null");
            }
            if (src.scattering) {
                const char* mode = mode_name(src.reference_mode);
                // A copy, because the defaults below are filled in for a result that names no
                // references.
                std::vector<std::string> refs = src.references;
                // With no references given, both ports take the mode's own: "1" twice for unity,
                // otherwise the mode's name, such as "Z0" twice. An unknown mode leaves the list
                // empty.
                if (refs.empty() && mode != nullptr) refs.assign(2, src.reference_mode == REFERENCE_UNITY ? "1" : mode);
                std::fprintf(out, ",\n      \"reference_mode\": %s, \"references\": [",
                             mode ? json_string(mode).c_str() : "null");
                for (size_t p = 0; p < refs.size(); ++p)
                    std::fprintf(out, "%s%s", p > 0 ? ", " : "", json_string(refs[p]).c_str());
                std::fprintf(out, "]");
            }
            // These keys are an addition: the term lists above hold the finished polynomials as
            // they stand, not divided by their lowest coefficients.
            if (f.dc_form)
                std::fprintf(out, ",\n      \"dc_gain\": %s, \"s_power\": %d", json_number(f.gain).c_str(), f.s_power);
            if (!r.at.empty()) std::fprintf(out, ",\n      \"at\": %s", json_points(r.at).c_str());
            if (!r.sweep.empty()) std::fprintf(out, ",\n      \"sweep\": %s", json_points(r.sweep).c_str());
            // Roots that were asked for but do not exist appear as empty lists, which tells them
            // apart from roots that were not asked for.
            if (r.roots)
                std::fprintf(out, ",\n      \"zeros\": %s,\n      \"poles\": %s", json_roots(r.zeros).c_str(),
                             json_roots(r.poles).c_str());
            std::fprintf(out, "}");
        }
        std::fprintf(out, "],\n   \"diagnostics\": [");
        for (size_t k = 0; k < rep.diagnostics.size(); ++k) {
            const Diagnostic& d = rep.diagnostics[k];
            // A diagnostic without a place in the file has no positive line number and gets null.
            std::fprintf(out, "%s\n     {\"severity\": \"%s\", \"line\": %s, \"message\": %s", k > 0 ? "," : "",
                         severity_word(d.severity), d.line > 0 ? std::to_string(d.line).c_str() : "null",
                         json_string(d.message).c_str());
            if (!d.hint.empty()) std::fprintf(out, ", \"hint\": %s", json_string(d.hint).c_str());
            std::fprintf(out, "}");
        }
        std::fprintf(out, "]}");
    }
    std::fprintf(out, "\n]}\n");
}

void format_csv(const std::vector<RenderedNetlist>& netlists, const RenderOptions&, FILE* out) {
    // Pointers into the caller's netlists, valid for the length of this call. Results without
    // points get no columns.
    std::vector<const RenderedResult*> columns;
    for (const RenderedNetlist& n : netlists)
        for (const RenderedResult& r : n.results)
            if (!r.at.empty() || !r.sweep.empty()) columns.push_back(&r);
    std::fprintf(out, "freq_hz");
    for (const RenderedResult* r : columns)
        std::fprintf(out, ",%s_re,%s_im,%s_db,%s_deg", r->id.c_str(), r->id.c_str(), r->id.c_str(), r->id.c_str());
    std::fprintf(out, "\n");
    // The header line alone is written when no result has points; the lines below need a first
    // column.
    if (columns.empty()) return;
    // The first column sets the number of rows for all, so every column must have its points at
    // the same frequencies and be split alike between at and sweep.
    const size_t rows = columns[0]->at.size() + columns[0]->sweep.size();
    for (size_t row = 0; row < rows; ++row) {
        // Single points come first, then the sweep, as in format_numbers. With two single points,
        // row 4 is sweep[2].
        auto point = [&](const RenderedResult* r) -> const FrequencyPoint& {
            return row < r->at.size() ? r->at[row] : r->sweep[row - r->at.size()];
        };
        // The frequency is written once per row and taken from the first column.
        std::fprintf(out, "%s", format_shortest(point(columns[0]).freq_hz).c_str());
        for (const RenderedResult* r : columns) {
            const FrequencyPoint& p = point(r);
            // Values that are not finite appear as the words of format_shortest, such as "-inf",
            // not as empty cells.
            std::fprintf(out, ",%s,%s,%s,%s", format_shortest(p.value.real()).c_str(),
                         format_shortest(p.value.imag()).c_str(), format_shortest(p.db).c_str(),
                         format_shortest(p.deg).c_str());
        }
        std::fprintf(out, "\n");
    }
}
