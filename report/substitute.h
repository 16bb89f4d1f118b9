// Values substituted into a term list (output/result.h), as the finished
// form needs them: a value enters as the shortest decimal that reads back to
// its double (what the user wrote), and sums are the doubles nearest to the
// exact results, zero exactly when the exact sum is zero.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "engine/engine.h"

// The value of each symbol of a term list that has one, by symbol index.
struct SymbolValues {
    std::vector<char> has;
    std::vector<double> value;
    bool any = false;
};

SymbolValues symbol_values(const ResultTerms& terms, const std::map<std::string, double>& values);

// A polynomial in s with numbers for coefficients: coef[k] for s^k, present
// where the exact sum is not zero (it may still round to 0 or overflow).
struct PowerSums {
    std::vector<double> coef;
    std::vector<char> present;
};

// Every symbol has a value: the sum of each power's terms. The sums are
// formed in double-double arithmetic with a bound on their error; a sum
// that the bound cannot round to one double (near zero or near the middle
// between two doubles) is formed again exactly in decimal (decimal.h). The
// result is that of exact decimal arithmetic throughout.
PowerSums substitute_all(const ResultTerms& terms, const SymbolValues& values);

// The symbols with a value multiplied in, exactly in decimal, and terms that
// then have the same power and factors added up (in the order of their first
// term, with its factors); terms whose sum is zero are dropped.
ResultTerms substitute_some(const ResultTerms& terms, const SymbolValues& values);
