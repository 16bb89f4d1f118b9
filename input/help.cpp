// The built-in manual, printed for an h entry and after a malformed n entry.
#include "input/help.h"

#include <cstdio>
#include <iterator>
#include <string_view>

#include "core/catalogue.h"
#include "core/netlist.h"
#include "core/out.h"

namespace {

// The manual's fixed text, one table entry per line as the manual numbers its
// lines (an entry may hold several line ends). It is printed in three runs,
// entries 1..177, 178..184 and 185..308, with the resource limits, the
// parameter summary and the terms of use generated in between. Every entry
// carries its own line ends and is printed with "%s".
constexpr const char* help_text[] = {
    // Header and usage (lines 1 to 6).
    "\n\nhelp:\n",
    "usage:\nkelvane <inputfile >outputfile\n",
    "kelvane version 47a: symbolic two-port parameters of linear active networks\n",
    "Mayeda's method for active networks is implemented using a\n",
    "modified Chan's implementation of Minty's algorithm for evaluating\n",
    "topological formulas; Chan's implementation is described in reference [3] below.\n",
    // General rules of the netlist (lines 7 to 19).
    "\nnetlist element definitions, hints, references, and examples follow:\n",
    "\nthe netlist constitutes entries of one- and two- port elements,\n",
    "a port designator entry, optional two-port parameter entries,\n",
    "an optional scattering parameter normalizing entry, an optional test/output\n",
    "bitmap entry, and all this followed by an end terminating entry.\n",
    "the order of these entries is not critical, except for the end entry.\n",
    "multiple netlists are separated by end; each netlist analysis is independent\n",
    "bracketed comments may be inline with other entries, they are not considered to be\n",
    "whitespace.\n",
    "\ncomments are bracketed; and may be nested: {comments... {comments... } ...}\n",
    "\ninput lines may be concatenated when separated by whitespace:\n",
    "space,tab,cr,lf,comma,semicolon\n",
    "\nnode numbers are arbitrary in the range 0 to 999\n",
    // Output format option and numeric values (lines 20 to 29).
    "\nVersion 47a adds an output format option to better interface with computer algebra\n",
    "systems, such as MAXIMA, in order to simplify the result. Use t 4096 for this option.\n",
    "\nThis version (44a and later) has a feature allowing numeric values to be assigned.\n",
    "This allows combination of terms when otherwise distinct symbolic references have\n",
    "numeric values. Any passive or active element may be assigned a floating point numeric\n",
    "value. The symbolic references are replaced by the numeric values in the output;\n",
    "the first instance of a numeric value for a particular element symbolic reference\n",
    "is assigned to all the instances of that symbolic reference. Numeric values, denoted\n",
    "by v or V, follow the corresponding element declaration, and are separated by whitespace.\n",
    "<one- or two- port element declaration> <whitespace> v <whitespace> <floating point number> <whitespace>\n",
    // Negation (lines 30 to 47).
    "\nAn x or X separated by <whitespace> preceeding any one- or two-port element causes the symbolic\n",
    "negation of that element. The negation of a reactive element (C, L, or M) creates the effect of its\n",
    "conjugate reactance for all frequencies.\n",
    "For two-ports, the two output ports are reversed; for any one-port, an NIC is added to the\n",
    "network transparently, only drawing on the node and branch limits-- two internal nodes, one opamp\n",
    "(active element), and two (unit value conductance passive) branches are added. This embedding\n",
    "leaves the port node numbering unchanged. The opamp element and the two unit conductances are never\n",
    "present in output expressions.\n",
    "\na few examples:\n",
    "\nr23 8 4 v 1e3\n",
    "r3 6 4 V -11\n",
    "L 6 2 v 100\n",
    "GM5 1 3 2 4 v 38.4\n",
    "C 6 3 V 4.7e-12\n",
    "x c 5 3\n",
    "X L12 1 7\n",
    "x m12 1 3 5 7\n",
    "x r4 6 2\n",
    // One-port elements (lines 48 to 61).
    "\none-port (two-terminal) passive elements:\n",
    "r,l,c,g,y,z (lower case or upper case) prefix, null up to 8 character suffix,\n",
    "whitespace, first node#,whitespace,second node#\n",
    "r<suffix> <n1#> <n2#>\n",
    "l<suffix> <n1#> <n2#>\n",
    "c<suffix> <n1#> <n2#>\n",
    "g<suffix> <n1#> <n2#>\n",
    "y<suffix> <n1#> <n2#>\n",
    "z<suffix> <n1#> <n2#>\n",
    "\nexamples--\n",
    "r 0 4\n",
    "L23a 7 41\n",
    "g2 3 8\n",
    "(gm, gy, and rm are reserved for two-port elements)\n",
    // Two-port elements and the controlled-source drawing (lines 62 to 90).
    "\ntwo-port (four-terminal) active elements:\n",
    "gm,gy,o,u,b,rm,m (lower case or upper case) prefix, null up to 8 character suffix,\n",
    "whitespace, +output node#, whitespace, -output node#, whitespace, +input node#, whitespace, -input node#,\n",
    "gm<suffix> <+out#> <-out#> <+in#> <-in#>\n",
    "gy<suffix> <+out#> <-out#> <+in#> <-in#>\n",
    "o<suffix> <+out#> <-out#> <+in#> <-in#>\n",
    "u<suffix> <+out#> <-out#> <+in#> <-in#>\n",
    "b<suffix> <+out#> <-out#> <+in#> <-in#>\n",
    "rm<suffix> <+out#> <-out#> <+in#> <-in#>\n",
    "m<suffix> <+out#> <-out#> <+in#> <-in#>\n",
    "positive current enters +nodes except port 2 in ABCD parameters and port 1 in abcd parameters.\n",
    "gm denotes voltage controlled current source,\n",
    "o denotes ideal op amp,\n",
    "u (mu) denotes voltage controlled voltage source,\n",
    "b (beta) denotes current controlled current source,\n",
    "rm denotes current controlled voltage source,\n",
    "gy denotes a gyrator, and\n",
    "m denotes a mutual inductance\n",
    "\ncontrolled source orientation:\n",
    "      _             _             _             _       \n",
    "     / \\           / \\           / \\           / \\      \n",
    "(+)_/+ -\\_(-);(+)_/+ -\\_(-);(+)_/-->\\_(-);(+)_/-->\\_(-);\n",
    "    \\rm /         \\ u /         \\gm /         \\ b /     \n",
    "     \\_/           \\_/           \\_/           \\_/      \n",
    "examples--\n",
    "gm2 1 2 3 4\n",
    "U3 3 0 7 5\n",
    "o 6 3 2 9\n",
    "O 3 1 3 4\n",
    // Port designator (lines 91 to 106).
    "\nmandatory port designator-- \n",
    "f (lower case or upper case),\n",
    "whitespace, +port1 node#, whitespace, -port1 node#, whitespace, +port2 node#, whitespace, -port2 node#\n",
    "f <+p1#> <-p1#> <+p2#> <-p2#>\n",
    "for ports expressed as f <i> <j> <k> <l>\n",
    "where <i> <j> <k> <l> are numeric node numbers labeling the port terminals,\n",
    "then port 1 is denoted by (i,j) and port 2 is denoted by (k,l)\n",
    "examples: y(i,j;k,l) == y12\n",
    "g(k,l;i,j) == g21 etc.\n",
    "concrete example: for\n",
    "f 3 7 9 10\n",
    "p g21\n",
    "this would be:\n",
    "g(9, 10; 3, 7) = v(9, 10)/v(3, 7) for i(9, 10) = 0\n",
    "example--\n",
    "f 1 3 2 4\n",
    // Parameter names (lines 107 to 126).
    "\ntwo-port parameter notation:\n",
    "\noptional parameter designator-- may be repeated for multiple parameters;\n",
    "if it is omitted, default is evaluating all 32 parameter functions:\n",
    "p (lower or upper case), whitespace, one of these parameter names:\n",
    "g11 g12 g21 g22 h11 h12 h21 h22 y11 y12 y21 y22 z11 z12 z21 z22\n",
    "A B C D a b c d s11 s12 s21 s22 f11 f12 f21 f22\n",
    "case of letters is sensitive for ABCD and abcd only\n",
    "\ny denotes short circuit admittance parameters,\n",
    "z denotes open  circuit impedance  parameters,\n",
    "h denotes hybrid parameters,\n",
    "g denotes inverse hybrid parameters,\n",
    "A,B,C,D denotes forward chain or transmission parameters,\n",
    "a,b,c,d denotes reverse chain parameters,\n",
    "s denotes scattering parameters,\n",
    "F denotes scattering forward chain parameters,\n",
    "examples--\np g21\n",
    "P y11\n",
    "p Y12\n",
    "p a p b p c p d p g21\n",
    "p A\n",
    // Normalization (lines 127 to 136).
    "\nn # or N # specifies simple normalization for s and F parameters: 0- Y0, 1- Z0, 2(or greater)- unity\n",
    "if n 0 is omitted, the default is Y0\n",
    "example--\nn 1\n",
    "\nn1 node# node# or N1 node# node# for port 1 and n2 node# node# or N2 node# node# for port 2\nspecifies a "
    "normalization network for each port for s and F parameters; if no network nodes are\n",
    "defined for a port, the normalization for that port is as above.\n",
    "these normalization networks seem to be floating, but they connect to the augmentation circuitry.\n",
    "version 46c currently permits complex (not restricted to non-reactive elements) normalization networks.\n",
    "Complex normalization networks require transforming immittances to their conjugates. This is done internally\n",
    "in the computation of S- and F-parameters.\n",
    "example--\nN1 7 18\nn2 11 5\nr01 7 18 v 50\nr02 11 5 v 75\n",
    // Trace bitmap (lines 137 to 144).
    "\nt # anywhere before end line shows intermediate results: 1-input data dump,2-raw tree listing,\n8-matched trees "
    "and permutation listing,16-mixed unit trees,32-admittance trees,64-resource usage\n",
    "4096-output format in rational function expression form for use in\n",
    "computer algebra systems, such as MAXIMA.\n",
    "other values are used for debugging.\n",
    "examples--\n",
    "t 65\n",
    "t 4096\n",
    "t 4160\n",
    // End entry (lines 145 to 147).
    "\ne or end  terminates input\n",
    "example--\n",
    "end\n",
    // Hints (lines 148 to 160).
    "\nhints:\n",
    "\nfloating or isolated network regions must be avoided-- they\n",
    "exist when only two-port elements connect them to the remainder of the\n",
    "network. a remedy is sharing a common node (preferred, since it reduces the\n",
    "graph complexity), or connecting these regions with single branches\n",
    "these single branches eventually cancel, so they don't appear in the results,\n",
    "but, they take their toll in increasing computation time. a rule of thumb is\n",
    "all nodes must be connected in a single graph, when two-port\n",
    "elements are considered to be two separate one-port elements.\n",
    "ideal opamps have the properties of nullors-- the polarity of their inputs\n",
    "and outputs doesn't affect network expressions. stability of actual opamp\n",
    "networks must be established by alternate models. see reference [5] below.\n",
    "example networks at the end demonstrate this\n",
    // Resource burden of the element types (lines 161 to 175).
    "\nresource burden of input element types:\n",
    "elem prefix, branch name list, node list, passive edges, active edges\n",
    "r,l,c,g,y,z        1           no extra         1             0\n",
    " GM, O             1           no extra         0             1\n",
    " GY                2           no extra         0             2\n",
    "  U, B             3            1 extra         1             2\n",
    " RM                5            2 extra         2             3\n",
    "  M               10            6 extra         4             6\n",
    "x prefix of 2port  0           no extra         0             0\n",
    "x prefix of 1port  3            2 extra         2             1\n",
    "any s or F param  12            8 extra         8             4\n",
    "each normalizing   1+          no extra+        0+            1+\n",
    "  network        (+ burden of conjugate for all reactive elements\n",
    "                   in the normalizing networks: L, C, and M as above)\n",
    " the extra nodes and branches are invisible in the output\n",
    // Heading of the resource limits (lines 176 and 177), which follow it.
    " currently configured resource limits exclusive of requirements\n",
    "for s and F parameters:\n",
    // Heading of the parameter summary (lines 178 to 184).
    "\n",
    "\nparameter summary:\n",
    "these parameters are directly computed:\n",
    "g11, g12, g21, g22, h11, h12, h21, h22,\n",
    "y11, y12, y21, y22, z11, z12, z21, z22,\n",
    "A, B, C, D, a, b, c, d,\n",
    "s11, s12, s21, s22, F11, F12, F21, F22.\n",
    // References (lines 185 to 195).
    "\n",
    "references:\n",
    "[1] W. Mayeda, Graph Theory, Wiley-Interscience, New York, 1972.\n",
    "[2] G. J. Minty, A simple algorithm for listing all the trees of a graph,\n",
    "    IEEE Transactions on Circuit Theory, vol. CT-12, p. 120, March 1965.\n",
    "[3] S. P. Chan, Introductory Topological Analysis of Electrical Networks, 1969.\n",
    "[4] R. P. Sallen and E. L. Key, A practical method of designing RC active filters,\n",
    "    IRE Transactions on Circuit Theory, vol. CT-2, pp. 74-85, March 1955.\n",
    "[5] S. K. Mitra, Analysis and Synthesis of Linear Active Networks, Wiley, 1969.\n",
    "\n",
    "\n",
    // Sample netlists (lines 196 to 308); every one of them reads back as input.
    "sample netlists-- copy and paste to a file to use as input to see output\n\n",
    "{the Sallen-Key family of active RC filters. each circuit below is built of\n",
    "one voltage controlled voltage source U of gain k, two resistors r1 and r2\n",
    "and two capacitors c1 and c2; the circuit numbers follow the charts of\n",
    "R. P. Sallen and E. L. Key, IRE Transactions on Circuit Theory, March 1955\n",
    "(reference [4] above). node 1 is the input, node 2 the amplifier output and\n",
    "node 3 the common node, so that p g21 asks for the voltage transfer ratio\n",
    "v(2,3)/v(1,3) with the output port open. the transfer functions are written\n",
    "for a normalized frequency s; k, d and b stand for the gain, the damping and\n",
    "the zero that the element values produce. compare each symbolic result with\n",
    "the transfer function given in its comment.}\n",
    "\n{circuit 1: lowpass\n",
    "Vo/Vi = k/(s^2 + d*s +1)\n}\n",
    "r1 1 4\nr2 4 5\nc1 2 4\nc2 5 3\nU 2 3 5 3\n",
    "f 1 3 2 3\np g21\nend\n",
    "\n{circuit 3: highpass\n",
    "Vo/Vi = k*s^2/(s^2 + d*s +1)\n}\n",
    "c1 1 4\nc2 4 5\nr1 4 2\nr2 5 3\nU 2 3 5 3\n",
    "f 1 3 2 3\np g21\nend\n",
    "\n{circuit 5: bandpass\n",
    "Vo/Vi = k*s/(s^2 + d*s +1)\n}\n",
    "r1 1 4\nr2 5 3\nc1 4 2\nc2 4 5\nU 2 3 3 5\n",
    "f 1 3 2 3\np g21\nend\n",
    "\n{circuit 7: bandpass\n",
    "Vo/Vi = k*s/(s^2 + d*s +1)\n}\n",
    "c1 1 4\nc2 5 3\nr1 4 2\nr2 4 5\nU 2 3 3 5\n",
    "f 1 3 2 3\np g21\nend\n",
    "\n{circuit 10: asymmetric bandpass\n",
    "Vo/Vi = k*(s + b)/(s^2 + d*s +1)\n}\n",
    "r1 2 4\nr2 1 5\nc1 4 3\nc2 5 4\nU 2 3 5 3\n",
    "f 1 3 2 3\np g21\nend\n",
    "\n{circuit 11: asymmetric bandpass\n",
    "Vo/Vi = k*(s + b)/(s^2 + d*s +1)\n}\n",
    "r1 1 5\nr2 2 4\nc1 5 3\nc2 4 5\nU 2 3 5 3\n",
    "f 1 3 2 3\np g21\nend\n",
    "\n{circuit 12: asymmetric bandpass\n",
    "Vo/Vi = k*(s + b)/(s^2 + d*s +1)\n}\n",
    "r1 1 4\nr2 1 5\nc1 2 4\nc2 4 5\nU 2 3 3 5\n",
    "f 1 3 2 3\np g21\nend\n",
    "\n{circuit 13: asymmetric bandpass\n",
    "Vo/Vi = k*s*(s + b)/(s^2 + d*s +1)\n}\n",
    "r1 3 4\nr2 4 5\nc1 2 4\nc2 1 5\nU 2 3 5 3\n",
    "f 1 3 2 3\np g21\nend\n",
    "\n{circuit 14: asymmetric bandpass\n",
    "Vo/Vi = k*s*(s + b)/(s^2 + d*s +1)\n}\n",
    "r1 5 3\nr2 2 4\nc1 1 5\nc2 4 5\nU 2 3 5 3\n",
    "f 1 3 2 3\np g21\nend\n",
    "\n{circuit 15: asymmetric bandpass\n",
    "Vo/Vi = k*s*(s + b)/(s^2 + d*s +1)\n}\n",
    "r1 2 4\nr2 4 5\nc1 1 4\nc2 1 5\nU 2 3 3 5\n",
    "f 1 3 2 3\np g21\nend\n",
    "\n{circuit 16: biquad\n",
    "Vo/Vi = k*(s^2 + b*s +1)/(s^2 + d*s +1)\n}\n",
    "r1 2 4\nr2 1 5\nc1 1 4\nc2 4 5\nU 2 3 5 3\n",
    "f 1 3 2 3\np g21\nend\n",
    "\n{circuit 17: biquad\n",
    "Vo/Vi = k*(s^2 + b*s +1)/(s^2 + d*s +1)\n}\n",
    "r1 1 4\nr2 4 5\nc1 2 4\nc2 1 5\nU 2 3 5 3\n",
    "f 1 3 2 3\np g21\nend\n",
    "\n{circuit 18: biquad\nVo/Vi = k*(s^2 +1)/(s^2 + d*s +1)\n",
    "a twin tee whose fixed proportions come from repeated names: all four\n"
    "resistors are r1 and all four capacitors are c1, so that the pair between\n"
    "6 and 2 makes r1/2 and the pair between 4 and 2 makes 2*c1. the result keeps\n"
    "a common factor in numerator and denominator that is not cancelled.}\n",
    "r1 1 4\nr1 4 5\nr1 6 2\nr1 6 2\nc1 1 6\nc1 6 5\nc1 4 2\nc1 4 2\nU 2 3 5 3\n",
    "f 1 3 2 3\np g21\nend\n",
    "\n{examples to show parameter equivalences:}\n",
    "\n{z parameters z11, rm12, rm21 and z22 built of impedances and\ntransresistances}\n",
    "z11 1 3\nz22 2 4\nrm12 3 5 6 7\nrm21 4 6 5 7\n",
    "f 1 7 2 7\nend\n",
    "\n{y parameters y11, gm12, gm21 and y22 built of admittances and\ntransconductances; gx joins the two halves, see "
    "hints}\n",
    "y11 1 3\ny22 2 4\ngm21 2 4 1 3\ngm12 1 3 2 4\ngx 3 4\n",
    "f 1 3 2 4\nend\n",
    "\n{the same y parameters with a common node in place of gx}\n",
    "y11 1 3\ny22 2 3\ngm21 2 3 1 3\ngm12 1 3 2 3\n",
    "f 1 3 2 3\nend\n",
    "\n{a gyrator made of two opamps: a realization of Tellegen's ideal gyrator.\n",
    "the equal names r1 and g1 make its gyration conductance g1}\n",
    "r1 4 7\nr1 3 4\nr1 5 6\nr1 3 6\ng1 1 3\ng1 1 2\ng1 5 2\no 3 7 1 4\no 5 7 2 6\n",
    "f 1 7 2 7\np z11 p z12 p z21 p z22\np y11\np y12\np y21\np y22\nend\n",
    "\n{the same gyrator loaded by c1 at port 1 and c2 at port 2}\n",
    "r1 4 7\nr1 3 4\nr1 5 6\nr1 3 6\ng1 1 3\ng1 1 2\ng1 5 2\no 3 7 1 4\no 5 7 2 6\n"
    "c1 1 7\nc2 2 7\n",
    "f 1 7 2 7\np z11\np z22\nend\n",
    "\n{compare to native gyrator}\n",
    "gy 1 7 2 7\n",
    "f 1 7 2 7\np z11 p z12 p z21 p z22\np y11\np y12\np y21\np y22\nend\n",
    "\n{the native gyrator loaded by c1 at port 1 and c2 at port 2}\n",
    "gy 1 7 2 7\nc1 1 7\nc2 2 7\n",
    "f 1 7 2 7\np z11\np z22\nend\n",
    "\n{examples to show ambiguity due to the nullor model of opamps}\n",
    "\n{ideal opamp, positive feedback}\n",
    "opamp 2 0 3 0\nrin 1 3\nrf 2 3\n",
    "f 1 0 2 0\np g21\nend\n",
    "\n{ideal opamp, negative feedback}\n",
    "opamp 2 0 0 3\nrin 1 3\nrf 2 3\n",
    "f 1 0 2 0\np g21\nend\n",
    "\n{vcvs, positive feedback}\n",
    "uvcvs 2 0 3 0\nrin 1 3\nrf 2 3\n",
    "f 1 0 2 0\np g21\nend\n",
    "\n{vcvs, negative feedback}\n",
    "uvcvs 2 0 0 3\nrin 1 3\nrf 2 3\n",
    "f 1 0 2 0\np g21\nend\n",
    "\n{vcis, negative feedback}\n",
    "gmvcis 2 0 3 0\nrin 1 3\nrf 2 3\n",
    "f 1 0 2 0\np g21\nend\n",
    "\n{vcis, positive feedback}\n",
    "gmvcis 2 0 0 3\nrin 1 3\nrf 2 3\n",
    "f 1 0 2 0\np g21\nend\n",
    "\n{example demonstrating numeric value substitution}\n",
    "{for the hand computation of such driving-point impedances see\n"
    "M. E. Van Valkenburg, Network Analysis, 3rd ed., Prentice-Hall, 1974}\n",
    "\n{all five values substituted}\n",
    "c1 1 3 v 78.56\nc2 3 4 v 11.42\nc3 4 2 v 1.111\nr1 3 4 v 0.0268\nr2 4 2 v 0.03446\n"
    "f 1 2 3 4\np z11\nend\n",
    "\n{c2 kept symbolic}\n",
    "c1 1 3 v 78.56\nc2 3 4 {v 11.42}\nc3 4 2 v 1.111\nr1 3 4 v 0.0268\nr2 4 2 v 0.03446\n"
    "f 1 2 3 4\np z11\nend\n",
    "\n{all five kept symbolic}\n",
    "c1 1 3 {v 78.56}\nc2 3 4 {v 11.42}\nc3 4 2 {v 1.111}\nr1 3 4 {v 0.0268}\nr2 4 2 {v 0.03446}\n"
    "f 1 2 3 4\np z11\nend\n",
};

// Counts table entries, not printed lines: the usage entry, for example, is one entry that prints
// two lines. The number is written out instead of being taken from std::size, because the
// assertion below can only notice a lost or joined entry when it has an independent figure to
// compare with. The three constants move together. One entry added among the general rules makes
// them 309, 178 and 185, while one added among the sample netlists changes this one alone, to 309.
constexpr int HELP_LINES = 308;
// Entries are numbered from 1 but the array is indexed from 0, so this value has two readings that
// the assertions below both use. Entry 177 is help_text[176], the last of the first run, and
// help_text[177] is entry 178, the first of the second run.
constexpr int FIRST_RUN_END = 177;   // last line before the resource limits
// The second run is the seven entries 178 to 184, and the third starts at 185. An entry added to
// or removed from either of the first two runs moves this number, and one in the first run moves
// FIRST_RUN_END as well.
constexpr int SECOND_RUN_END = 184;  // last line before the parameter summary
// Guards against a missing comma in the table. Adjacent string literals are joined by the
// language, and some entries use that on purpose to span two source lines, so an accidental join
// compiles without complaint. With a comma lost after entry 10, the table would hold 307 entries
// and everything behind it would move down by one: the first run would take in the blank line that
// belongs to the second, and the last run would index past the end of the array.
static_assert(std::size(help_text) == HELP_LINES);
// The runs must break where the generated parts belong.
static_assert(std::string_view(help_text[FIRST_RUN_END - 1]) == "for s and F parameters:\n");
// The other side of the same break: entry 178 must be the blank line that sets the parameter
// summary apart from the limits. The total count cannot detect an entry moved from one run to
// another, since 308 still holds; these checks on the entries beside each break can. The
// comparison goes through std::string_view because comparing two const char pointers would compare
// addresses, not text, while string_view compares the characters and can do so at compile time.
static_assert(std::string_view(help_text[FIRST_RUN_END]) == "\n");
// Entry 184, at index 183, closes the list of parameter names, so the generated summary lines
// follow it directly. Rewording that line means changing the same text here, or the build stops.
static_assert(std::string_view(help_text[SECOND_RUN_END - 1]) == "s11, s12, s21, s22, F11, F12, F21, F22.\n");
// This looks one entry beyond the start of the third run. Entry 185, at index 184, is only a line
// end, and such entries occur in several places, so matching it would prove little. Entry 186, at
// index 185, is the references heading and occurs once, which pins the position of the run.
static_assert(std::string_view(help_text[SECOND_RUN_END + 1]) == "references:\n");

// Printed between the parameter summary and the references.
constexpr const char* terms_of_use[] = {
    "\n\nterms of use:\n",
    "kelvane comes without warranty of any kind, express or implied. whoever\n",
    "uses it, or builds on its results, does so at their own risk; its authors\n",
    "are not liable for any loss or damage that follows from that use.\n",
    "the printed expressions are exact for the netlist as typed: a wrong node\n",
    "number gives a correct analysis of a different network. check a result\n",
    "against an independent analysis, such as a numeric solve or a circuit\n",
    "simulation, before relying on it.\n",
    "please keep this notice with every copy of the program, whether it has\n",
    "been changed or not.\n",
    "please report faults together with the netlist that shows them.\n",
};
// Nothing indexes this table by number, since print_help walks all of it with a range loop, so the
// figure serves only to make a dropped or added line show up in the build. Whoever changes the
// terms on purpose changes the 11 with them.
static_assert(std::size(terms_of_use) == 11);

// Prints lines first..last (numbered from 1) of the fixed text.
void print_lines(int first, int last) {
    // Both ends are included, so print_lines(178, 184) reads indices 177 to 183 and prints seven
    // entries. The range is not tested: first must be at least 1 and last at most HELP_LINES,
    // which holds for the calls in print_help because they are built from the asserted constants.
    // A first greater than last prints nothing. The text goes in as an argument and not as the
    // format, so a percent sign added to the manual would be printed as it stands.
    for (int n = first; n <= last; ++n) out(CH_RESULT, "%s", help_text[n - 1]);
}

// One summary line per ordinary catalogue row: the parameter with its two port
// digits, its defining ratio and port condition, and its topological formulas.
void print_parameter_summary() {
    // The lines come out in the order of the catalogue table, so reordering its rows reorders this
    // part of the manual too. A row added there appears here without any change to this function,
    // unless the test below leaves it out.
    for (const CatalogueRow& row : catalogue) {
        // Rows skipped here are not lost to the user: the fixed heading printed just before,
        // entries 178 to 184, already names the s and F parameters along with the others. Only
        // their ratio and formula line is left out.
        if (is_scattering_row(row)) continue;
        // The twelve conversions take their arguments strictly in order, so a change to the format
        // needs the matching change in the list. Terminals are stored in pairs, and the first of a
        // pair is enough for selector_port to give the port digit, hence indices 0 and 2 of
        // port_terminals. A row with letter g, ports 2 and 1, numerator v at port 2, denominator v
        // at port 1 and condition i at port 2 begins " g21 = v2/v1 for i2 = 0". A negative sign
        // puts a minus before the numerator formula; zero or positive puts a blank, which keeps
        // the column.
        out(CH_RESULT, " %s%1d%1d = %s%1d/%s%1d for %s%1d = 0; topological formula: %c%s/%s\n", row.letter,
            selector_port(row.port_terminals[0]), selector_port(row.port_terminals[2]), row.numerator_quantity,
            selector_port(row.numerator_terminals[0]), row.denominator_quantity,
            selector_port(row.denominator_terminals[0]), row.condition_quantity,
            selector_port(row.condition_terminals[0]), row.sign < 0 ? '-' : ' ', formula_name[row.numerator_formula],
            formula_name[row.denominator_formula]);
    }
}

}  // namespace

// Assembles the manual from three runs of fixed text with two generated parts between them, and
// writes all of it to CH_RESULT, not to the echo channel that the entries use. It neither reads
// nor changes the netlist being built. Both of its callers, carry_out for an h entry and
// normalize_entry after its usage messages, return STATUS_STOP afterwards, so read_entries returns
// 1 and no entry behind the one that asked for help is read.
void print_help() {
    // The run ends with the heading of the resource limits, so the four lines below must follow at
    // once, with nothing printed in between.
    print_lines(1, FIRST_RUN_END);
    // The four limits use the names and the order of the columns in the burden table just printed,
    // so that a user can add up a netlist by column and compare. An m element, for example, takes
    // 10 names, 6 extra nodes, 4 passive and 6 active edges, which is what expand_mutual appends.
    // A change to an expansion therefore has to be carried into that table by hand, as it is plain
    // text.
    out(CH_RESULT, "branch name list %d\n", REPORTED_BRANCH_LIMIT);
    // Nodes made inside an expansion draw on this figure as well as the typed ones: expand_vcvs
    // calls new_node once, expand_ccvs twice and expand_mutual six times.
    out(CH_RESULT, "node list %d\n", REPORTED_NODE_LIMIT);
    // An x before a one-port costs more here than the element itself. For "x r4 6 2",
    // expand_negated_one_port stores the resistor and two unit elements, three passive edges in
    // all, of which the burden table charges two to the x.
    out(CH_RESULT, "passive edges %d\n", REPORTED_PASSIVE_LIMIT);
    // While reading, over_bounds stops the run by PASSIVE_BOUND and ACTIVE_BOUND and quotes those
    // bounds less one in its messages. Whoever changes them should look at the REPORTED_ constants
    // too, because users meet both sets of figures.
    out(CH_RESULT, "active edges %d\n", REPORTED_ACTIVE_LIMIT);
    // Starting at the previous end plus one makes the runs adjoin, so no entry is skipped or
    // printed twice.
    print_lines(FIRST_RUN_END + 1, SECOND_RUN_END);
    // Must come straight after the second run, whose last entries are the heading and the name
    // list that these lines spell out.
    print_parameter_summary();
    // The first entry of the terms opens with two line ends, which separates them from the last
    // summary line, so no spacing is printed here.
    for (const char* line : terms_of_use) out(CH_RESULT, "%s", line);
    // The last 124 entries, 185 to 308: the references, then the sample netlists. The samples come
    // last so that they stand together as plain input text, with no generated line falling among
    // them.
    print_lines(SECOND_RUN_END + 1, HELP_LINES);
}
