// Bad inputs and their exact diagnostics: each netlist is run by the
// program in a folder of its own, and its standard error and exit status
// must be exactly these. The hidden value of each row is its line and
// column: they must point at what is wrong.
#include <gtest/gtest.h>

#include "cli_run.h"

namespace {

// One row of the table: a netlist, the options to run it with, and what the program must answer.
// The rows are built by aggregate initialisation, so the order of the fields is the order of the
// values in each row, and a new field in the middle would shift all that follow. The strings are
// pointers to literals, which live as long as the program, so gtest can copy a row freely when it
// stores the parameters. Adjacent literals join into one string, so each line of a netlist or of a
// message has to carry its own \n.
struct BadInput {
    // Becomes the last part of the gtest name, so it must be unique in the table, not empty, and
    // made of letters, digits and underscores only: gtest stops the whole test program on a name
    // it can't accept. It is also what PrintTo shows for the row. The prefix tells the input
    // format: native_ rows use .in files, spice_ rows use .cir or .sp.
    const char* name;
    // A bare file name with no folder part. It does three jobs: it names the file that is written,
    // it is the last argument of the program, and it opens each message, so a change here must be
    // repeated in every line of diagnostics that carries it. The extension matters too, because it
    // selects the reader: the text of native_spice_text is a small SPICE deck, but as s.in it is
    // read as a native netlist and fails at its first character, 1:1.
    const char* file;
    const char* text;
    // Options put before the file name, one element for each word of the command line: {"--port2",
    // "uot,0"} is an option and its value. Most rows leave it empty. The two rows with -p g21 ask
    // for a single parameter, and the row with --port2 names a node that isn't in the deck, so its
    // error has no line to point at and gives the option instead.
    std::vector<std::string> args;
    // The expected exit status. Throughout the table it is 1 when the diagnostics hold at least
    // one error line and 0 when they hold only warnings and notes, with their hints. A new row
    // should keep to this: native_names_merge has two warnings and one error and exits with 1,
    // while spice_surprising_values has three warnings and exits with 0.
    int status;
    const char* diagnostics;
};

const BadInput bad_inputs[] = {
    {"native_unknown_entry", "u.in",
     "r1 1 2\n"
         "q1 2 0 1\n"
         "f 1 0 2 0\n"
         "end\n",
     {}, 1,
     "u.in:2:1: error: unknown entry 'q1'\n"
         "    hint: transistors and diodes need their small-signal model (see kelvane(1), SMALL-SIGNAL MODELS)\n"},
    {"native_coupling_entry", "k.in",
     "l1 1 0\n"
         "l2 2 0\n"
         "k1 l1 l2 0.9\n"
         "f 1 0 2 0\n"
         "end\n",
     {}, 1,
     "k.in:3:1: error: unknown entry 'k1'\n"
         "    hint: a coupling is an m entry (mutual inductance m = k*sqrt(l1*l2)) between two l elements\n"},
    {"native_named_node", "n.in",
     "R1 in out\n"
         "f 1 0 2 0\n"
         "end\n",
     {}, 1,
     "n.in:1:4: error: node label 'in' is not a number\n"
         "    hint: native node labels are integers from 0 to 999; for named nodes use a SPICE file (.cir, or --spice)\n"},
    {"native_label_range", "r.in",
     "r1 1 1000\n"
         "f 1 0 2 0\n"
         "end\n",
     {}, 1,
     "r.in:1:6: error: node label 1000 is out of range: labels go from 0 to 999\n"},
    {"native_number_letters", "v.in",
     "r1 1 2 v 10meg\n"
         "r2 2 0\n"
         "f 1 0 2 0\n"
         "end\n",
     {}, 1,
     "v.in:1:10: error: number '10meg' is followed by letters: it would read as 10\n"
         "    hint: write it with an exponent (10meg as 10e6, 4.7k as 4.7e3), or use a SPICE file, which understands suffixes\n"},
    {"native_bad_number", "w.in",
     "r1 1 2 v ten\n"
         "r2 2 0\n"
         "f 1 0 2 0\n"
         "end\n",
     {}, 1,
     "w.in:1:10: error: 'ten' is not a number: a v entry gives the value of the element before it\n"
         "    hint: write it as 4.7e3 or 10e-9\n"},
    {"native_missing_end", "e.in",
     "r1 1 2\n"
         "r2 2 0\n"
         "f 1 0 2 0\n"
         "p z21\n",
     {}, 0,
     "e.in:5:1: warning: the netlist has no end entry: analysed as if it ended here\n"
         "    hint: end every netlist with 'end'\n"},
    {"native_unclosed_comment", "c.in",
     "r1 1 2\n"
         "r2 2 0 {divider\n"
         "f 1 0 2 0\n"
         "end\n",
     {}, 1,
     "c.in:2:8: warning: comment opened here is never closed: it runs to the end of the input\n"
         "c.in:5:1: warning: the netlist has no end entry: analysed as if it ended here\n"
         "    hint: end every netlist with 'end'\n"
         "c.in:5:1: error: the netlist has no port designator (f entry)\n"
         "    hint: f 1 0 2 0 makes (1, 0) port 1 and (2, 0) port 2; or give --port1 P,N and --port2 P,N\n"},
    {"native_port_untouched", "p.in",
     "r1 1 2\n"
         "r2 2 0\n"
         "f 1 0 5 0\n"
         "end\n",
     {}, 1,
     "p.in:3:1: error: port 2 is on node 5, which no element touches\n"
         "    hint: a port joins two nodes of the network: check the labels of the f entry\n"},
    {"native_names_merge", "m.in",
     "resistor_load1 1 2\n"
         "resistor_load2 2 0\n"
         "f 1 0 2 0\n"
         "end\n",
     {}, 1,
     "m.in:1:1: warning: name 'resistor_load1' is cut to 12 characters: 'resistor_loa'\n"
         "m.in:2:1: warning: name 'resistor_load2' is cut to 12 characters: 'resistor_loa'\n"
         "m.in:2:1: error: 'resistor_load2' and 'resistor_load1' are one symbol after the cut to 12 characters, 'resistor_loa'\n"
         "    hint: names keep 12 characters: make them differ earlier\n"},
    {"native_no_port", "f.in",
     "r1 1 2\n"
         "r2 2 0\n"
         "end\n",
     {}, 1,
     "f.in:3:1: error: the netlist has no port designator (f entry)\n"
         "    hint: f 1 0 2 0 makes (1, 0) port 1 and (2, 0) port 2; or give --port1 P,N and --port2 P,N\n"},
    {"native_second_port", "g.in",
     "r1 1 2\n"
         "r2 2 0\n"
         "f 1 0 2 0\n"
         "f 1 0 2 0\n"
         "end\n",
     {}, 1,
     "g.in:4:1: error: a second port designator: the first is on line 3\n"
         "    hint: a netlist has exactly one f entry\n"},
    {"native_unknown_parameter", "q.in",
     "r1 1 2\n"
         "r2 2 0\n"
         "f 1 0 2 0\n"
         "p z31\n"
         "end\n",
     {}, 1,
     "q.in:4:3: error: unknown parameter 'z31'\n"
         "    hint: did you mean z11?\n"},
    {"native_bad_reference_entry", "x.in",
     "r1 1 2\n"
         "r2 2 0\n"
         "f 1 0 2 0\n"
         "n3 1 2\n"
         "end\n",
     {}, 1,
     "x.in:4:1: error: unknown entry 'n3'\n"
         "    hint: did you mean n1 or n2 (reference networks)?\n"},
    {"native_spice_text", "s.in",
     "* a deck\n"
         "R1 in out 1k\n"
         ".end\n",
     {}, 1,
     "s.in:1:1: error: unknown entry '*'\n"
         "    hint: this looks like a SPICE netlist: name the file .cir or use --spice\n"},
    {"native_too_many_nodes", "t.in",
     "r1 1 2\n"
         "r2 2 3\n"
         "r3 3 4\n"
         "r4 4 5\n"
         "r5 5 6\n"
         "r6 6 7\n"
         "r7 7 8\n"
         "r8 8 9\n"
         "r9 9 10\n"
         "r10 10 11\n"
         "r11 11 12\n"
         "r12 12 13\n"
         "r13 13 14\n"
         "r14 14 15\n"
         "r15 15 16\n"
         "r16 16 17\n"
         "r17 17 18\n"
         "r18 18 19\n"
         "r19 19 20\n"
         "r20 20 21\n"
         "r21 21 22\n"
         "r22 22 23\n"
         "r23 23 24\n"
         "r24 24 25\n"
         "r25 25 26\n"
         "r26 26 27\n"
         "r27 27 28\n"
         "r28 28 29\n"
         "r29 29 30\n"
         "r30 30 31\n"
         "r31 31 32\n"
         "r32 32 33\n"
         "r33 33 34\n"
         "m1 1 0 2 0\n"
         "f 1 0 2 0\n"
         "end\n",
     {}, 1,
     "t.in:33:1: error: this entry brings the netlist to 34 nodes (34 labels, 0 generated by u, b, rm, m and x), more than the 33 a netlist can hold\n"
         "    hint: the filter's message counts one more: the node it adds at the end\n"},
    {"native_isolated_secondary", "i.in",
     "r1 1 0\n"
         "m1 1 0 2 3\n"
         "r2 2 3\n"
         "f 1 0 2 3\n"
         "p z21\n"
         "end\n",
     {}, 0,
     "i.in: warning: parts of the network have no conductive path between them: node 3 is joined to node 0\n"
         "    hint: a single joint carries no current, so every result stays exact; join the parts in the netlist to choose the joint yourself\n"},
    {"native_open_port", "o.in",
     "gm1 2 0 1 3\n"
         "r1 2 0\n"
         "f 1 3 2 0\n"
         "p z21\n"
         "end\n",
     {}, 0,
     "o.in: warning: parts of the network have no conductive path between them: node 0 is joined to node 3\n"
         "    hint: a single joint carries no current, so every result stays exact; join the parts in the netlist to choose the joint yourself\n"
         "o.in: warning: z21 does not exist for this network: its denominator is identically zero (v(2,0)/i(1,3) for i(2,0)=0)\n"
         "    hint: port 1 is open: no current can enter it with port 2 open\n"},
    {"native_opamp_without_feedback", "a.in",
     "r1 1 2\n"
         "r2 2 0\n"
         "o 3 0 2 0\n"
         "r3 3 0\n"
         "f 1 0 3 0\n"
         "p g21\n"
         "end\n",
     {}, 0,
     "a.in: warning: g21 does not exist for this network: its denominator is identically zero (v(3,0)/v(1,0) for i(3,0)=0)\n"
         "    hint: likely an op amp without feedback (o): it cannot hold its inputs at one voltage\n"},
    {"spice_transistor", "q.cir",
     "amp\n"
         "Q1 c b 0 npn\n"
         "R1 c 0 1k\n"
         "V1 b 0 ac 1\n"
         ".model npn npn\n"
         ".print ac v(c)\n"
         ".end\n",
     {}, 1,
     "q.cir:2:1: error: 'Q1' is a bipolar transistor, which needs a model: only linear elements are analysed\n"
         "    hint: replace it with its small-signal model (R, C and a G source: the hybrid-pi lines are in the manual, kelvane(1), section SMALL-SIGNAL MODELS)\n"
         "q.cir:4:1: note: port 1 is (b, 0), the terminals of the input source 'V1'\n"
         "q.cir:6:1: note: '.print' skipped: kelvane computes two-port parameters, not simulations\n"
         "q.cir: note: port 2 is (c, 0), the output voltage the deck prints\n"},
    {"spice_unknown_element", "z.cir",
     "x\n"
         "R1 1 2 1k\n"
         "Z1 2 0 50\n"
         "V1 1 0 ac 1\n"
         ".print ac v(2)\n"
         ".end\n",
     {}, 1,
     "z.cir:3:1: error: unknown element 'Z1'\n"
         "    hint: the elements are R L C G E F H K V I X, and O or N for an ideal op amp\n"
         "z.cir:4:1: note: port 1 is (1, 0), the terminals of the input source 'V1'\n"
         "z.cir:5:1: note: '.print' skipped: kelvane computes two-port parameters, not simulations\n"
         "z.cir: note: port 2 is (2, 0), the output voltage the deck prints\n"},
    {"spice_unknown_keyword", "k.cir",
     "x\n"
         "R1 1 2 1k\n"
         "R2 2 0 1k\n"
         ".sbckt foo a b\n"
         "V1 1 0 ac 1\n"
         ".print ac v(2)\n"
         ".end\n",
     {}, 1,
     "k.cir:4:1: error: unknown keyword '.sbckt'\n"
         "    hint: did you mean '.subckt'?\n"
         "k.cir:5:1: note: port 1 is (1, 0), the terminals of the input source 'V1'\n"
         "k.cir:6:1: note: '.print' skipped: kelvane computes two-port parameters, not simulations\n"
         "k.cir: note: port 2 is (2, 0), the output voltage the deck prints\n"},
    {"spice_surprising_values", "m.sp",
     "x\n"
         "R1 1 2 1M\n"
         "R2 2 0 4k7\n"
         "C1 2 0 1F\n"
         "V1 1 0 ac 1\n"
         ".print ac v(2)\n"
         ".end\n",
     {}, 0,
     "m.sp:2:8: warning: '1M' reads as 0.001: M is milli, as m is\n"
         "    hint: write 1meg for 1000000\n"
         "m.sp:3:8: warning: '4k7' reads as 4000: the digits after the suffix are ignored\n"
         "    hint: write 4.7k\n"
         "m.sp:4:8: warning: '1F' reads as 1e-15: F is femto\n"
         "    hint: write 1 for 1 farad\n"
         "m.sp:5:1: note: port 1 is (1, 0), the terminals of the input source 'V1'\n"
         "m.sp:6:1: note: '.print' skipped: kelvane computes two-port parameters, not simulations\n"
         "m.sp: note: port 2 is (2, 0), the output voltage the deck prints\n"},
    {"spice_no_ports", "n.cir",
     "x\n"
         "R1 1 2 1k\n"
         "R2 2 0 1k\n"
         ".end\n",
     {}, 1,
     "n.cir: error: the netlist defines no port 1\n"
         "    hint: give the input source 'portnum 1' (V1 in 0 ac 1 portnum 1), or use --port1 P,N\n"
         "n.cir: error: the netlist defines no port 2\n"
         "    hint: give --port2 P,N (e.g. --port2 out,0), or a V source with 'portnum 2'\n"},
    {"spice_undefined_subcircuit", "s.cir",
     "x\n"
         "R1 1 2 1k\n"
         "X1 2 0 filtre\n"
         ".subckt filter a b\n"
         "R1 a b 1k\n"
         ".ends\n"
         "V1 1 0 ac 1\n"
         ".print ac v(2)\n"
         ".end\n",
     {}, 1,
     "s.cir:3:8: error: subcircuit 'filtre' is not defined\n"
         "    hint: did you mean 'filter'?\n"
         "s.cir:7:1: note: port 1 is (1, 0), the terminals of the input source 'V1'\n"
         "s.cir:8:1: note: '.print' skipped: kelvane computes two-port parameters, not simulations\n"
         "s.cir: note: port 2 is (2, 0), the output voltage the deck prints\n"},
    {"spice_subcircuit_pins", "p.cir",
     "x\n"
         "R1 1 2 1k\n"
         "X1 2 0 3 filter\n"
         ".subckt filter a b\n"
         "R1 a b 1k\n"
         ".ends\n"
         "V1 1 0 ac 1\n"
         ".print ac v(2)\n"
         ".end\n",
     {}, 1,
     "p.cir:3:1: error: 'X1' connects 3 nodes, subcircuit 'filter' has 2 pins (line 4)\n"
         "p.cir:7:1: note: port 1 is (1, 0), the terminals of the input source 'V1'\n"
         "p.cir:8:1: note: '.print' skipped: kelvane computes two-port parameters, not simulations\n"
         "p.cir: note: port 2 is (2, 0), the output voltage the deck prints\n"},
    {"spice_sensed_source_missing", "f.cir",
     "x\n"
         "R1 1 2 1k\n"
         "F1 2 0 Vx 2\n"
         "V1 1 0 ac 1\n"
         ".print ac v(2)\n"
         ".end\n",
     {}, 1,
     "f.cir:3:8: error: 'Vx' is no V source: 'F1' senses the current of a V source\n"
         "    hint: add a V source of value 0 in series where the current flows (Vsense a b 0)\n"
         "f.cir:4:1: note: port 1 is (1, 0), the terminals of the input source 'V1'\n"
         "f.cir:5:1: note: '.print' skipped: kelvane computes two-port parameters, not simulations\n"
         "f.cir: note: port 2 is (2, 0), the output voltage the deck prints\n"},
    {"spice_duplicate_element", "d.cir",
     "x\n"
         "R1 1 2 1k\n"
         "r1 2 0 1k\n"
         "V1 1 0 ac 1\n"
         ".print ac v(2)\n"
         ".end\n",
     {}, 1,
     "d.cir:3:1: error: element 'r1' is defined twice (first on line 2)\n"
         "d.cir:4:1: note: port 1 is (1, 0), the terminals of the input source 'V1'\n"
         "d.cir:5:1: note: '.print' skipped: kelvane computes two-port parameters, not simulations\n"
         "d.cir: note: port 2 is (2, 0), the output voltage the deck prints\n"},
    {"spice_names_collide_after_cut", "l.cir",
     "x\n"
         ".subckt stage_one a b\n"
         "Rload a b 1k\n"
         ".ends\n"
         "Xstage_a 1 2 stage_one\n"
         "Xstage_b 2 0 stage_one\n"
         "V1 1 0 ac 1\n"
         ".print ac v(2)\n"
         ".end\n",
     {}, 1,
     "l.cir:7:1: note: port 1 is (1, 0), the terminals of the input source 'V1'\n"
         "l.cir:8:1: note: '.print' skipped: kelvane computes two-port parameters, not simulations\n"
         "l.cir: note: port 2 is (2, 0), the output voltage the deck prints\n"
         "l.cir:3:1: note: 'Xstage_a.Rload' is written 'Rload_Xstage' in the results: names keep 12 characters\n"
         "l.cir:3:1: error: 'Xstage_b.Rload' and 'Xstage_a.Rload' (line 3) would be one symbol, 'Rload_Xstage': names keep 12 characters\n"
         "    hint: rename one of them (in a subcircuit, or the instance: symbols are the element name and the instance names joined by _)\n"},
    {"spice_unknown_parameter", "u.cir",
     "x\n"
         "R1 1 2 {rx*2}\n"
         "R2 2 0 1k\n"
         "V1 1 0 ac 1\n"
         ".print ac v(2)\n"
         ".end\n",
     {}, 1,
     "u.cir:2:8: error: cannot evaluate '{rx*2}': unknown parameter 'rx'\n"
         "u.cir:4:1: note: port 1 is (1, 0), the terminals of the input source 'V1'\n"
         "u.cir:5:1: note: '.print' skipped: kelvane computes two-port parameters, not simulations\n"
         "u.cir: note: port 2 is (2, 0), the output voltage the deck prints\n"},
    {"spice_behavioural_source", "b.cir",
     "x\n"
         "R1 1 2 1k\n"
         "E1 3 0 value={v(2)*2}\n"
         "R2 2 0 1k\n"
         "R3 3 0 1k\n"
         "V1 1 0 ac 1\n"
         ".print ac v(3)\n"
         ".end\n",
     {}, 1,
     "b.cir:3:8: error: 'E1' is a behavioural source ('value'): only linear controlled sources are supported\n"
         "    hint: write the linear form: Ename n+ n- nc+ nc- gain\n"
         "b.cir:6:1: note: port 1 is (1, 0), the terminals of the input source 'V1'\n"
         "b.cir:7:1: note: '.print' skipped: kelvane computes two-port parameters, not simulations\n"
         "b.cir: note: port 2 is (3, 0), the output voltage the deck prints\n"},
    {"spice_too_many_nodes", "t.cir",
     "x\n"
         "R1 1 2 1k\n"
         "R2 2 3 1k\n"
         "R3 3 4 1k\n"
         "R4 4 5 1k\n"
         "R5 5 6 1k\n"
         "R6 6 7 1k\n"
         "R7 7 8 1k\n"
         "R8 8 9 1k\n"
         "R9 9 10 1k\n"
         "R10 10 11 1k\n"
         "R11 11 12 1k\n"
         "R12 12 13 1k\n"
         "R13 13 14 1k\n"
         "R14 14 15 1k\n"
         "R15 15 16 1k\n"
         "R16 16 17 1k\n"
         "R17 17 18 1k\n"
         "R18 18 19 1k\n"
         "R19 19 20 1k\n"
         "R20 20 21 1k\n"
         "R21 21 22 1k\n"
         "R22 22 23 1k\n"
         "R23 23 24 1k\n"
         "R24 24 25 1k\n"
         "R25 25 26 1k\n"
         "R26 26 27 1k\n"
         "R27 27 28 1k\n"
         "R28 28 29 1k\n"
         "R29 29 30 1k\n"
         "R30 30 31 1k\n"
         "R31 31 32 1k\n"
         "R32 32 33 1k\n"
         "R33 33 34 1k\n"
         "R34 34 35 1k\n"
         "R35 35 36 1k\n"
         "R36 36 37 1k\n"
         "R37 37 38 1k\n"
         "R38 38 39 1k\n"
         "R39 39 40 1k\n"
         "R0 40 0 1k\n"
         "V1 1 0 ac 1\n"
         ".print ac v(2)\n"
         ".end\n",
     {}, 1,
     "t.cir:42:1: note: port 1 is (1, 0), the terminals of the input source 'V1'\n"
         "t.cir:43:1: note: '.print' skipped: kelvane computes two-port parameters, not simulations\n"
         "t.cir: note: port 2 is (2, 0), the output voltage the deck prints\n"
         "t.cir: error: the netlist needs 41 nodes (41 of the netlist, 0 generated by its E, F, H and K elements and port references), more than the 33 a netlist can hold\n"},
    {"spice_port_untouched", "o.cir",
     "x\n"
         "R1 1 2 1k\n"
         "R2 2 0 1k\n"
         "V1 1 0 ac 1 portnum 1\n"
         "V2 5 0 portnum 2\n"
         ".end\n",
     {}, 1,
     "o.cir:5:1: error: port 2 is on node '5', which no element touches\n"},
    {"spice_port_option_unknown_node", "w.cir",
     "x\n"
         "R1 in out 1k\n"
         "R2 out 0 1k\n"
         "V1 in 0 ac 1\n"
         ".end\n",
     {"--port2", "uot,0"}, 1,
     "w.cir:4:1: note: port 1 is (in, 0), the terminals of the input source 'V1'\n"
         "w.cir: error: --port2: 'uot' is not a node of the netlist\n"
         "    hint: did you mean 'out'?\n"},
    {"spice_several_outputs", "s2.cir",
     "x\n"
         "R1 1 2 1k\n"
         "R2 2 3 1k\n"
         "R3 3 0 1k\n"
         "V1 1 0 ac 1\n"
         ".print ac v(2) v(3)\n"
         ".end\n",
     {"-p", "g21"}, 0,
     "s2.cir:5:1: note: port 1 is (1, 0), the terminals of the input source 'V1'\n"
         "s2.cir:6:1: note: '.print' skipped: kelvane computes two-port parameters, not simulations\n"
         "s2.cir: warning: the deck prints 2 voltages: port 2 is the first, (2, 0)\n"
         "    hint: --port2 P,N chooses another\n"},
    {"spice_output_by_name", "o2.cir",
     "x\n"
         "V1 in 0 1\n"
         "R1 in out 1k\n"
         "R2 out 0 2k\n"
         ".end\n",
     {"-p", "g21"}, 0,
     "o2.cir:2:1: note: port 1 is (in, 0), the terminals of the input source 'V1'\n"
         "o2.cir: note: port 2 is (out, 0): the deck prints no voltage, and this node is named as an output\n"
         "o2.cir: note: in the result headers node 1 is in, 2 is out\n"},
};

// gtest finds this function by argument-dependent lookup, so it has to stay in the namespace of
// BadInput. Without it gtest would print a row as its raw bytes, which hold pointers and so can
// differ from one run to the next.
void PrintTo(const BadInput& b, std::ostream* os) { *os << b.name; }

// Adds nothing to the gtest base, which supplies GetParam. The tests share no state through it, so
// they can run alone, in any order or in parallel. Its name ties TEST_P to
// INSTANTIATE_TEST_SUITE_P below: without the second, the test body would have no rows to run on.
class BadInputs : public ::testing::TestWithParam<BadInput> {};

// Runs once for each row: write the netlist, run the program beside it, compare, clean up. The
// checks are EXPECT and not ASSERT for two reasons: a wrong message doesn't hide a wrong status,
// and the function always gets to the removal of its file and folder after a failed comparison.
// Standard output isn't compared here, so rows with status 0 say nothing about the results
// themselves.
TEST_P(BadInputs, ExactDiagnosticsAndExitStatus) {
    const BadInput& b = GetParam();
    // A folder for this run alone keeps parallel tests apart and holds nothing but the netlist,
    // which the removal at the end depends on.
    std::string dir = cli_temp_dir();
    // The test process stays in its own working directory, so it needs the full path here, while
    // the program gets the bare name.
    cli_write_file(dir + "/" + b.file, b.text);
    // A copy, because the row is const and the file name is still to be added.
    std::vector<std::string> args = b.args;
    // The file goes last, after the options: the row with --port2 runs with the arguments --port2,
    // uot,0 and w.cir.
    args.push_back(b.file);
    // The program runs inside dir, so the bare name is enough to find the file. This is also what
    // makes exact comparison possible: messages start with "w.cir:" and not with the path of a
    // temporary folder, which no table could hold.
    CliRun r = cli_run(args, "", dir);
    // Compared as whole strings, so an extra, missing or reordered message fails as surely as a
    // changed word. gtest shows the difference line by line when the strings have several lines.
    EXPECT_EQ(r.err, b.diagnostics);
    // Checked even if the text differed: a message turned from error to warning often changes
    // both.
    EXPECT_EQ(r.status, b.status);
    // The file must go first, because rmdir removes only an empty folder.
    std::remove((dir + "/" + b.file).c_str());
    // Works as long as the netlist was the only file in the folder. A row whose run writes another
    // file would need that file removed before this point.
    rmdir(dir.c_str());
}

// The lambda names each test after its row instead of its index, as in
// Table/BadInputs.ExactDiagnosticsAndExitStatus/native_no_port. Rows can then be moved or inserted
// without renaming the others, and one row can be picked with a gtest filter. The outer param is
// gtest's record of the parameter, the inner one is the BadInput.
INSTANTIATE_TEST_SUITE_P(Table, BadInputs, ::testing::ValuesIn(bad_inputs),
                         [](const ::testing::TestParamInfo<BadInput>& param) { return std::string(param.param.name); });

}  // namespace
