// Command line of the front end: option table, parsing and usage text.
#include "cli/options.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cli/messages.h"
#include "engine/engine.h"
#include "readers/diagnostics.h"
#include "readers/spice_values.h"
#include "report/render.h"

namespace {

// Codes start at 256, above any character, so they cannot collide with the short letters or with
// the '?' and ':' that getopt_long returns.
enum LongOnly {
    OPT_SPICE = 256,
    OPT_NATIVE,
    OPT_PORT1,
    OPT_PORT2,
    OPT_FORMAT,
    OPT_MAX_MEMORY,
    OPT_VERSION,
    OPT_VALUES,
    OPT_CANCEL,
    OPT_NORMALIZE,
    OPT_AT,
    OPT_SWEEP,
    OPT_POLES_ZEROS,
    OPT_PLOT,
};

// The null flag field makes getopt_long return the last field, so a long option with a short twin
// reaches the same case in take_option(). The all-null row ends the table for getopt_long and for
// the loop in option_error().
const struct option long_options[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, OPT_VERSION},
    {"spice", no_argument, nullptr, OPT_SPICE},
    {"native", no_argument, nullptr, OPT_NATIVE},
    {"param", required_argument, nullptr, 'p'},
    {"output", required_argument, nullptr, 'o'},
    {"trace", required_argument, nullptr, 't'},
    {"reference", required_argument, nullptr, 'n'},
    {"port1", required_argument, nullptr, OPT_PORT1},
    {"port2", required_argument, nullptr, OPT_PORT2},
    {"format", required_argument, nullptr, OPT_FORMAT},
    {"max-memory", required_argument, nullptr, OPT_MAX_MEMORY},
    {"values", no_argument, nullptr, OPT_VALUES},
    {"cancel", no_argument, nullptr, OPT_CANCEL},
    {"normalize", required_argument, nullptr, OPT_NORMALIZE},
    {"at", required_argument, nullptr, OPT_AT},
    {"sweep", required_argument, nullptr, OPT_SWEEP},
    {"poles-zeros", no_argument, nullptr, OPT_POLES_ZEROS},
    {"plot", required_argument, nullptr, OPT_PLOT},
    {nullptr, 0, nullptr, 0},
};

// The leading ':' makes a missing argument come back as ':' instead of '?', which option_error()
// needs to tell the two apart. A ':' after a letter means that it takes an argument.
const char short_options[] = ":hp:o:t:n:";

// This is a printf format: its one %s and five %d are filled in order by print_usage(), so adding
// or moving one means changing the call too. A literal percent sign has to be doubled.
const char usage_text[] =
    "Usage: kelvane [OPTIONS] FILE...\n"
    "       kelvane <INPUT >OUTPUT      (no arguments: the classic filter)\n"
    "\n"
    "Symbolic two-port parameters of linear networks. Reads each FILE ('-' is\n"
    "standard input) as a native netlist, or as a SPICE netlist when its name\n"
    "ends in .cir, .sp, .spi, .spice or .ckt. Results go to standard output,\n"
    "diagnostics (FILE:LINE:COL: error|warning|note: message) to standard error.\n"
    "\n"
    "Input:\n"
    "  --spice              read every FILE as a SPICE netlist\n"
    "  --native             read every FILE as a native netlist\n"
    "  --port1 P,N          port 1 between nodes P (+) and N (-), by node name\n"
    "  --port2 P,N          port 2 likewise (both override the netlist's ports)\n"
    "\n"
    "Analysis:\n"
    "  -p, --param NAME[,NAME...]\n"
    "                       compute these parameters, in addition to the\n"
    "                       netlist's p entries (repeatable); names: g11..g22\n"
    "                       h11..h22 y11..y22 z11..z22 A B C D a b c d\n"
    "                       s11..s22 f11..f22\n"
    "  -n, --reference MODE scattering reference: 0 Y0, 1 Z0, 2 unity\n"
    "  -t, --trace BITS     trace bitmap, added to the netlist's t entries;\n"
    "                       traces go to standard error\n"
    "  --max-memory SIZE    memory budget of the term buffers (e.g. 2G, 512M);\n"
    "                       past it a formula is abandoned with a message and\n"
    "                       the run goes on. Default: a quarter of the physical\n"
    "                       memory (less when less is available); 0: no budget\n"
    "\n"
    "Output:\n"
    "  -o, --output FILE    write the results to FILE\n"
    "  --format FORMAT      result format: %s\n"
    "                       (text: the classic layout; the others print each\n"
    "                       result finished: one ratio, signs normalized, common\n"
    "                       factors removed, ascending powers of s)\n"
    "  --values             substitute every known value (native v entries, SPICE\n"
    "                       values) into the finished results\n"
    "  --normalize dc       numeric form gain * s^k * (1 + b1 s + ...)/(1 + a1 s + ...)\n"
    "  --cancel             cancel common factors of numerator and denominator that\n"
    "                       are found numerically (pole-zero cancellation)\n"
    "\n"
    "Numbers (every symbol of a result needs a value):\n"
    "  --at FREQ[,FREQ...]  value, magnitude in dB and phase in degrees at\n"
    "                       s = j 2 pi FREQ (Hz; suffixes such as 1k, 2.5meg)\n"
    "  --sweep START:STOP[:POINTS]\n"
    "                       the same on a log grid (POINTS in all; default 10\n"
    "                       a decade); with --format csv a table\n"
    "  --poles-zeros        numeric poles and zeros (rad/s and Hz, Q and natural\n"
    "                       frequency of complex pairs)\n"
    "  --plot FILE.svg      Bode plot of the requested parameters\n"
    "\n"
    "  -h, --help           print this help and exit\n"
    "  --version            print the version and exit\n"
    "\n"
    "Limits of one netlist (figures count elements and nodes after expansion):\n"
    "  %d nodes: node labels or names used, plus %d for each u/E and b/F,\n"
    "      2 for each rm/H, 6 for each m (a SPICE K adds 8 with its two\n"
    "      windings), 2 for each negated one-port;\n"
    "  %d one-port edges: each r l c g y z, plus 1 for each u b E F,\n"
    "      2 for each rm H and negated one-port, 4 for each m;\n"
    "  %d two-port edges: 1 for each gm o, 2 for each u b gy, 3 for rm,\n"
    "      6 for m, 1 for a negated one-port;\n"
    "  names keep %d characters. The filter's messages count one node and one\n"
    "  one-port edge more (the reserved x edge), and its help table the\n"
    "  table sizes; the figures above are what a netlist may use.\n"
    "\n"
    "Exit status: 0 results printed without error, 1 input errors, 2 usage errors.\n";

// A frequency in Hz, with an optional scale suffix ("1k", "2.5meg"); false
// when the whole text is not one.
bool parse_frequency(const std::string& text, double* hz) {
    // The number must use up the whole text. The negated comparison also refuses NaN, which a
    // plain test for less than zero would let through, and the upper bound refuses infinity. Zero
    // passes here; set_sweep() excludes it itself.
    const SpiceNumber n = spice_number(text);
    if (!n.ok || n.length != text.size() || !(n.value >= 0.0) || n.value > 1e300) return false;
    *hz = n.value;
    return true;
}

// Needs exactly one comma with text on both sides: "out,0" gives out and 0, while ",0", "out," and
// "a,b,c" are refused. The port is written only after all tests, so a refused text leaves it as it
// was.
bool split_pair(const std::string& text, PortOption* port) {
    size_t comma = text.find(',');
    if (comma == std::string::npos || comma == 0 || comma + 1 >= text.size()) return false;
    if (text.find(',', comma + 1) != std::string::npos) return false;
    port->given = true;
    port->plus = text.substr(0, comma);
    port->minus = text.substr(comma + 1);
    return true;
}

bool parse_unsigned(const char* text, unsigned long long* value) {
    // strtoull itself would skip blanks and take a sign, turning "-1" into a huge number; asking
    // for a leading digit rules both out.
    if (!text || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
    // strtoull reports overflow through errno and does not clear it on success, so an old error
    // has to be wiped first.
    errno = 0;
    char* end = nullptr;
    *value = std::strtoull(text, &end, 10);
    // Text left after the digits fails, as in "12x" or "0x10". *value has been written even then,
    // so callers must look at the result first.
    return errno == 0 && *end == '\0';
}

}  // namespace

// The list is built once, on the first call, and later calls return the same object. A name stays
// only if render_format_named() knows it, so the usage text and set_format() offer nothing the
// renderer would refuse.
const std::vector<std::string>& output_formats() {
    // The formats the output stage writes (frontend/render.h).
    static const std::vector<std::string> formats = [] {
        std::vector<std::string> known;
        for (const char* name : {"text", "expr", "latex", "sympy", "matlab", "maxima", "json", "csv"}) {
            OutputFormat f;
            if (render_format_named(name, &f)) known.push_back(name);
        }
        return known;
    }();
    return formats;
}

static std::string format_list() {
    std::string list;
    // The separator goes before each name but the first, giving "text, expr" with no trailing
    // comma.
    for (const std::string& f : output_formats()) list += (list.empty() ? "" : ", ") + f;
    return list;
}

void print_usage(FILE* out) {
    // The node, one-port and two-port figures use the same subtractions as limits() in
    // cli/load.cpp; change them together, or the help and the diagnostics will disagree.
    std::fprintf(out, usage_text, format_list().c_str(), LABEL_NODE_BOUND - 2, 1, PASSIVE_BOUND - 2, ACTIVE_BOUND - 1,
                 NAME_CHARS);
}

// Leading digits are the count and the rest is the unit, in either case. "512M" gives 512 shifted
// by 20, which is 536870912; "4GiB" gives 4 shifted by 30. *bytes is written only on success.
bool parse_size(const std::string& text, size_t* bytes) {
    size_t i = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    // Without a digit there is no size: both "" and "G" end here.
    if (i == 0) return false;
    unsigned long long v = 0;
    if (!parse_unsigned(text.substr(0, i).c_str(), &v)) return false;
    std::string unit = lower_case(text.substr(i));
    unsigned shift = 0;
    if (!unit.empty()) {
        const char* units = "kmgt";
        const char* p = std::strchr(units, unit[0]);
        if (!p) {
            // A lone B means plain bytes, so "100B" is 100 with no shift.
            if (unit != "b") return false;
        } else {
            // The position in "kmgt" gives the power of 1024: k is at 0 and shifts by 10, t is at
            // 3 and shifts by 40.
            shift = 10u * static_cast<unsigned>(p - units + 1);
            std::string rest = unit.substr(1);
            if (!rest.empty() && rest != "b" && rest != "ib") return false;
        }
    }
    // Tested before shifting, since the shift would drop the high bits without notice. For T the
    // largest count is 16777215; one more would need 65 bits.
    if (shift > 0 && v > (~0ull >> shift)) return false;
    *bytes = static_cast<size_t>(v << shift);
    return true;
}

std::string usage_error_text(const Diagnostic& error) {
    return error.hint.empty() ? error.message : error.message + " (" + error.hint + ")";
}

namespace {

// A usage error of the command line.
template <class... A>
Diagnostic usage(CliCode<A...> code, const A&... a) {
    // The command line has no file position, hence the empty name and the zero line and column.
    return cli_diagnostic(code, "", 0, 0, a...);
}

// -p: parameter names separated by commas, each one of the catalogue's.
bool add_parameters(const std::string& arg, FrontendOptions* o, Diagnostic* error) {
    // For "z11,z21" the first round takes "z11" and moves start to 4; the second finds no comma,
    // takes the rest and returns. Repeated -p options append to the same list, and duplicates are
    // kept.
    size_t start = 0;
    for (;;) {
        size_t comma = arg.find(',', start);
        std::string name = arg.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // Names before a bad one have already been appended by now. That does no harm, because
        // parse_options() then ends with a usage error.
        if (catalogue_row_of_name(name.c_str()) < 0) {
            std::vector<std::string> names(parameter_name, parameter_name + 2 * CATALOGUE_ROWS);
            std::string near = nearest_word(name, names, 2);
            // near is passed in both cases, but the variant of the message that offers it is
            // chosen only when a close name was found.
            const CliCode<std::string, std::string> code = DC_OPTION_UNKNOWN_PARAMETER;
            *error = usage(near.empty() ? code : code.with(DP_OPTION_NEAR), name, near);
            return false;
        }
        o->parameters.push_back(name);
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

// -t: a trace bitmap of 32 bits, added to those given before.
bool add_trace(const std::string& arg, FrontendOptions* o, Diagnostic* error) {
    unsigned long long bits = 0;
    // The bound keeps the cast to 32 bits below from losing any.
    if (!parse_unsigned(arg.c_str(), &bits) || bits > 0xffffffffull) {
        *error = usage(DC_OPTION_TRACE, arg);
        return false;
    }
    // Bits accumulate over repeated options: -t 1 -t 4 gives 5.
    o->trace |= static_cast<uint32_t>(bits);
    return true;
}

// -n: the scattering reference mode, 0 to 2.
bool set_reference(const std::string& arg, FrontendOptions* o, Diagnostic* error) {
    unsigned long long mode = 0;
    if (!parse_unsigned(arg.c_str(), &mode) || mode > 2) {
        *error = usage(DC_OPTION_REFERENCE, arg);
        return false;
    }
    // Mode 0 is a valid choice, so the mode alone could not show that the option was given. The
    // flag also makes load_circuit() ignore the references of the ports.
    o->reference_given = true;
    o->reference_mode = static_cast<int>(mode);
    return true;
}

// --port1, --port2: two node names, P,N.
bool set_port(int p, const std::string& arg, FrontendOptions* o, Diagnostic* error) {
    // p counts from 0 as an index, while the message counts ports from 1.
    if (split_pair(arg, &o->port[p])) return true;
    *error = usage(DC_OPTION_PORT, p + 1, arg);
    return false;
}

// --format: one of the formats the output stage writes.
bool set_format(const std::string& arg, FrontendOptions* o, Diagnostic* error) {
    bool known = false;
    // The comparison is exact, so "JSON" is refused although "json" is known.
    for (const std::string& f : output_formats()) known |= f == arg;
    if (!known) {
        *error = usage(DC_OPTION_FORMAT, arg, output_formats());
        return false;
    }
    o->format = arg;
    return true;
}

// --at: frequencies separated by commas.
bool add_frequencies(const std::string& arg, FrontendOptions* o, Diagnostic* error) {
    // Walks the commas as add_parameters() does: "1k,2.5meg" appends 1000 and 2500000. Repeated
    // --at options extend the list.
    size_t from = 0;
    for (;;) {
        const size_t comma = arg.find(',', from);
        const std::string item = arg.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        double hz = 0.0;
        if (!parse_frequency(item, &hz)) {
            *error = usage(DC_OPTION_AT, item);
            return false;
        }
        o->render.at_hz.push_back(hz);
        if (comma == std::string::npos) return true;
        from = comma + 1;
    }
}

// --sweep: START:STOP[:POINTS], 0 < START < STOP, 2 to 100000 points (0:
// the default density).
bool set_sweep(const std::string& arg, FrontendOptions* o, Diagnostic* error) {
    const size_t first = arg.find(':');
    // Without a first colon the second search is skipped, because npos + 1 wraps to 0 and would
    // search from the start again.
    const size_t second = first == std::string::npos ? first : arg.find(':', first + 1);
    double start = 0.0, stop = 0.0;
    unsigned long long points = 0;
    // For "10:1meg:50" the colons are at 2 and 7, so the parts are "10", four characters "1meg",
    // and "50". A third colon lands in the points text, where parse_unsigned() refuses it. With no
    // points part, points stays 0.
    const bool ok =
        first != std::string::npos && parse_frequency(arg.substr(0, first), &start) &&
        parse_frequency(arg.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1),
                        &stop) &&
        (second == std::string::npos ||
         (parse_unsigned(arg.substr(second + 1).c_str(), &points) && points >= 2 && points <= 100000));
    // A logarithmic grid cannot start at zero, and equal ends such as "5:5" leave no range to
    // divide.
    if (!ok || start <= 0.0 || stop <= start) {
        *error = usage(DC_OPTION_SWEEP, arg);
        return false;
    }
    // Stored only once everything is valid; a later --sweep replaces all four fields.
    o->render.sweep = true;
    o->render.sweep_start_hz = start;
    o->render.sweep_stop_hz = stop;
    o->render.sweep_points = static_cast<int>(points);
    return true;
}

// -o, --plot: a file name, which must not be empty.
bool set_file_name(const char* option, const std::string& arg, std::string* file, Diagnostic* error) {
    // An empty name can arrive through "--output=" or a quoted empty argument. option is only the
    // spelling shown in the message.
    if (arg.empty()) {
        *error = usage(DC_OPTION_FILE_NAME, option);
        return false;
    }
    *file = arg;
    return true;
}

// Takes one option of the table with its argument; false, with *error,
// when the argument is not valid. Unknown options and missing arguments
// ('?' and ':' from getopt_long) are the caller's.
bool take_option(int c, const std::string& arg, FrontendOptions* o, Diagnostic* error) {
    // Help and version never get here, as parse_options() handles them first. A table option
    // without a case would fall through to the final return and be accepted without effect, so the
    // table and this switch must grow together.
    switch (c) {
    // --spice and --native set the same field, so the last one given wins.
    case OPT_SPICE: o->language = LANGUAGE_SPICE; return true;
    case OPT_NATIVE: o->language = LANGUAGE_NATIVE; return true;
    case 'p': return add_parameters(arg, o, error);
    case 'o': return set_file_name("-o", arg, &o->output_file, error);
    case 't': return add_trace(arg, o, error);
    case 'n': return set_reference(arg, o, error);
    case OPT_PORT1:
    case OPT_PORT2: return set_port(c == OPT_PORT1 ? 0 : 1, arg, o, error);
    case OPT_FORMAT: return set_format(arg, o, error);
    case OPT_VALUES: o->render.finish.values = true; return true;
    case OPT_CANCEL: o->render.finish.cancel = true; return true;
    case OPT_NORMALIZE:
        // Case is ignored here, unlike for --format.
        if (lower_case(arg) != "dc") {
            *error = usage(DC_OPTION_NORMALIZE, arg);
            return false;
        }
        o->render.finish.normalize_dc = true;
        return true;
    case OPT_AT: return add_frequencies(arg, o, error);
    case OPT_SWEEP: return set_sweep(arg, o, error);
    case OPT_POLES_ZEROS: o->render.poles_zeros = true; return true;
    case OPT_PLOT: return set_file_name("--plot", arg, &o->render.plot_file, error);
    case OPT_MAX_MEMORY:
        if (!parse_size(arg, &o->max_memory)) {
            *error = usage(DC_OPTION_MAX_MEMORY, arg);
            return false;
        }
        // Zero is a valid size meaning no budget, so this flag is what tells "--max-memory 0" from
        // the option being absent.
        o->max_memory_given = true;
        return true;
    }
    return true;
}

// The message when getopt_long returns c, '?' (an unknown option, with the
// nearest long option when one is close) or ':' (a missing argument).
Diagnostic option_error(int c, int argc, char** argv) {
    // optind is the next argument to scan, so the one before it is normally the offender. The
    // range test keeps the index inside argv.
    std::string bad = optind > 0 && optind <= argc ? argv[optind - 1] : "";
    // A long option is named as typed; a short one by its letter, which may
    // stand inside a group of letters. The code of a long-only option is no
    // character to print.
    const bool long_form = bad.rfind("--", 0) == 0;
    if (!long_form && optopt > ' ' && optopt < 127) bad = std::string("-") + static_cast<char>(optopt);
    // Cuts an attached value, so "--foo=3" is reported as "--foo".
    std::string name = bad.substr(0, bad.find('='));
    if (c == ':') return usage(DC_OPTION_NEEDS_ARGUMENT, name);
    std::vector<std::string> known;
    for (const struct option* lo = long_options; lo->name; ++lo) known.push_back(std::string("--") + lo->name);
    // A name that is in the table and had "=" attached can only have failed because of its value:
    // "--cancel=1" gets this message rather than "unknown option".
    if (long_form && name != bad && std::find(known.begin(), known.end(), name) != known.end())
        return usage(DC_OPTION_TAKES_NO_ARGUMENT, name);
    // Only long options get a suggestion; a single letter is too short to compare.
    std::string near = name.rfind("--", 0) == 0 ? nearest_word(name, known, 3) : "";
    const CliCode<std::string, std::string> code = DC_OPTION_UNKNOWN;
    return usage(near.empty() ? code : code.with(DP_OPTION_NEAR), name, near);
}

}  // namespace

ParseOutcome parse_options(int argc, char** argv, FrontendOptions* o, Diagnostic* error, FILE* out) {
    *o = FrontendOptions{};
    // The reset above clears values from an earlier call; these two lines set the defaults in
    // effect when no option changes them.
    o->language = LANGUAGE_BY_NAME;
    o->format = "text";
    optind = 0;  // a fresh scan, also when called again
    // Stops getopt_long from printing messages of its own; errors go back through *error instead.
    opterr = 0;
    for (;;) {
        int index = 0;
        int c = getopt_long(argc, argv, short_options, long_options, &index);
        if (c == -1) break;
        // Acts as soon as it is met: later options are not looked at, but an invalid option before
        // it has already ended the parse with an error.
        if (c == 'h') {
            print_usage(out);
            return PARSE_DONE;
        }
        if (c == OPT_VERSION) {
            std::fprintf(out, "kelvane 47a\n");
            return PARSE_DONE;
        }
        // Has to come before take_option(), which has no case for these two codes and would accept
        // them.
        if (c == '?' || c == ':') {
            *error = option_error(c, argc, argv);
            return PARSE_USAGE_ERROR;
        }
        // optarg is null for an option without an argument, and a std::string must not be built
        // from a null pointer.
        if (!take_option(c, optarg ? optarg : "", o, error)) return PARSE_USAGE_ERROR;
    }
    // The files after the options; standard input when none is given.
    for (int i = optind; i < argc; ++i) o->files.push_back(argv[i]);
    // From here on the list has at least one entry, so running with no file reads standard input.
    if (o->files.empty()) o->files.push_back("-");
    return PARSE_RUN;
}
