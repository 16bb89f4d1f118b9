// Results as data: one printed two-port parameter as a value that renderers
// other than the classic printer read.
//
// A result is exactly what the classic layout prints: after unit correction,
// cancellation of common factors, literal evaluation and combination, the
// numerator and the denominator are lists of terms, each a power of s (as
// printed, the lowest power of the pair at 0), a value (the signed integer
// coefficient, or the number that numeric values made of it) and the symbols
// that remain with their exponents. Terms come in print order: ascending
// power, then the order the printer lists them in. Terms whose value is 0
// are not listed (the printer does not show them); an empty list is the
// zero polynomial.
//
// The classic printer never builds these values: they are collected only
// when the front end asks for them, so filter mode pays nothing.
#pragma once
#include <string>
#include <vector>

struct ResultFactor {
    std::string symbol;  // element name as in the netlist ("r1", "Y0", "Z0")
    int exponent;        // >= 1
};

struct ResultTerm {
    int power;                          // power of s, >= 0
    double coef;                        // signed value of the term
    std::vector<ResultFactor> factors;  // in the printer's column order
};

struct ResultPolynomial {
    std::vector<ResultTerm> terms;
};

// Scattering reference modes, as the n entry sets them.
enum ReferenceMode { REFERENCE_NONE = -1, REFERENCE_Y0 = 0, REFERENCE_Z0 = 1, REFERENCE_UNITY = 2 };

struct Result {
    std::string name;        // "z21", "s11", "A", "b" (primary spelling of the catalogue)
    std::string letter;      // the header's letter: "z", "s", "A", ...
    std::string header;      // the classic header line without its leading blank,
                             // "z( 2, 0; 1, 0) = v( 2, 0)/i( 1, 0) for i( 2, 0)=0"
    std::string definition;  // compact: "v(2,0)/i(1,0) for i(2,0)=0", "s(2,0;1,0) for Y0 normalization"
    bool scattering;         // an s or F parameter
    int reference_mode;      // ReferenceMode; REFERENCE_NONE for ordinary parameters
    bool complete;           // false when memory ran out and nothing was printed for it
    ResultPolynomial numerator;
    ResultPolynomial denominator;
    std::vector<std::string> references;  // scattering: the reference of port 1 and of port 2 as
                                          // written ("Y0", "Z0", "1", a normalizing network
                                          // "n1(7,18)"); empty: both as reference_mode says
};
