// Packed term lists and the substitution of values into them: what is read
// back is what was added, and sums are those of exact decimal arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "output/result.h"
#include "report/decimal.h"
#include "report/substitute.h"

namespace {

// A term as plain data.
struct Plain {
    // Must not be negative, since exact_sums uses it as a vector index.
    int power;
    double coef;
    // Pairs of symbol index and exponent, in order. Both are bytes, so neither can exceed 255.
    std::vector<std::pair<uint8_t, uint8_t>> factors;
};

// Splits the pairs into two parallel arrays, the form the pointer overload of ResultTerms::add
// takes.
void add(ResultTerms& terms, const Plain& p) {
    std::vector<uint8_t> symbols, exponents;
    for (const auto& [s, e] : p.factors) {
        symbols.push_back(s);
        exponents.push_back(e);
    }
    terms.add(p.power, p.coef, symbols.data(), exponents.data(), static_cast<int>(symbols.size()));
}

// A failed ASSERT leaves only this helper, so the calling test goes on to its next term.
void expect_term(const ResultTerm& got, const Plain& want, size_t i) {
    ASSERT_EQ(got.power, want.power) << "term " << i;
    // -0.0 compares equal to 0.0, so a lost sign would show only here.
    EXPECT_EQ(std::signbit(got.coef), std::signbit(want.coef)) << "term " << i;
    // A NaN is unequal even to itself and needs its own test.
    if (std::isnan(want.coef))
        EXPECT_TRUE(std::isnan(got.coef)) << "term " << i;
    else
        EXPECT_EQ(got.coef, want.coef) << "term " << i;
    // Guards the loop below, which indexes both factor lists up to the expected size.
    ASSERT_EQ(got.factors.size(), want.factors.size()) << "term " << i;
    for (size_t k = 0; k < want.factors.size(); ++k) {
        EXPECT_EQ(got.factors.index(k), want.factors[k].first) << "term " << i;
        EXPECT_EQ(got.factors.exponent(k), want.factors[k].second) << "term " << i;
    }
}

// Terms in runs of one power whose factors mostly continue those of the
// term before (as an enumeration gives them), with coefficients of every
// coding: small integers, -0.0, large integers, fractions.
std::vector<Plain> random_terms(std::mt19937& random, size_t count, int symbols) {
    const double coefs[] = {1, -1, 127, -127, 128, -128, 0.5, -0.0, 1e300, 3.0e9, -2.5e-7, 42};
    std::vector<Plain> terms;
    // Carried from one pass to the next, so each term is an edit of the one before.
    Plain t{0, 1, {}};
    for (size_t i = 0; i < count; ++i) {
        // The power never falls, so equal powers stay adjacent. A step of 2 leaves a power without
        // terms.
        if (random() % 50 == 0) t.power += 1 + static_cast<int>(random() % 2);
        // Length of the prefix kept from the previous term: with 3 factors, 0 to 3 of them.
        const size_t keep = t.factors.empty() ? 0 : random() % (t.factors.size() + 1);
        t.factors.resize(keep);
        // Adds 0 to 4 factors, or 1 to 5 when nothing was kept, so that a term does not end up
        // without factors. Symbols are drawn independently, so one may occur twice in a term.
        const size_t more = random() % 5 + (keep == 0 ? 1 : 0);
        for (size_t k = 0; k < more && t.factors.size() < static_cast<size_t>(ResultFactors::CAPACITY); ++k)
            t.factors.push_back({static_cast<uint8_t>(random() % static_cast<unsigned>(symbols)),
                                 static_cast<uint8_t>(random() % 20 == 0 ? 200 : 1 + random() % 3)});
        t.coef = coefs[random() % std::size(coefs)];
        terms.push_back(t);
    }
    return terms;
}

TEST(ResultTerms, ReadsBackWhatWasAddedInOrderAndByIndex) {
    std::mt19937 random(7);
    for (size_t count : {size_t{0}, size_t{1}, size_t{63}, size_t{64}, size_t{65}, size_t{20000}}) {
        SCOPED_TRACE(count);
        ResultTerms terms;
        // Registered before any term, so that index s, as random_terms draws it, has a name.
        for (int s = 0; s < 40; ++s) terms.symbol("x" + std::to_string(s));
        const std::vector<Plain> want = random_terms(random, count, 40);
        for (const Plain& p : want) add(terms, p);
        ASSERT_EQ(terms.size(), count);
        EXPECT_EQ(terms.empty(), count == 0);
        size_t i = 0;
        for (const ResultTerm& t : terms) {
            expect_term(t, want[i], i);
            ++i;
        }
        EXPECT_EQ(i, count);
        // The test of count also keeps the modulo below from dividing by zero.
        for (size_t k = 0; k < 200 && count > 0; ++k) {
            const size_t at = random() % count;
            expect_term(terms[at], want[at], at);
        }
        // Groups are the runs of one power.
        size_t covered = 0;
        // Each group must begin where the last one ended. With the final check against count, this
        // rules out gaps and overlaps.
        for (size_t g = 0; g < terms.group_count(); ++g) {
            EXPECT_EQ(terms.group_begin(g), covered);
            for (size_t k = terms.group_begin(g); k < terms.group_end(g); ++k) {
                EXPECT_EQ(want[k].power, terms.group_power(g));
            }
            // Equal powers in neighbouring groups would mean that one run had been split.
            if (g > 0) {
                EXPECT_NE(terms.group_power(g - 1), terms.group_power(g));
            }
            covered = terms.group_end(g);
        }
        EXPECT_EQ(covered, count);
    }
}

TEST(ResultTerms, FactorsReadAsNamesAndACopyIsIndependent) {
    ResultTerms a;
    a.add(0, 2, {{"r1", 1}, {"c1", 2}});
    a.add(1, -1, {{"c1", 1}});
    // Names stand in order of first use; c1 in the second term adds no new entry.
    EXPECT_EQ(a.symbols(), (std::vector<std::string>{"r1", "c1"}));
    ResultTerms b = a;
    // Brings both a new term and a new symbol into b; a must keep its 2 terms and 2 names.
    b.add(1, 3, {{"l1", 1}});
    ASSERT_EQ(a.size(), 2u);
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(a.symbols().size(), 2u);
    const ResultTerm first = a.front();
    ASSERT_EQ(first.factors.size(), 2u);
    EXPECT_EQ(first.factors[1].symbol, "c1");
    EXPECT_EQ(first.factors[1].exponent, 2);
    EXPECT_EQ(b[2].factors[0].symbol, "l1");
    EXPECT_EQ(b[2].coef, 3);
}

// ---------------------------------------------------------------------------

// What substitution must give: each power's sum formed exactly in decimal.
PowerSums exact_sums(const ResultTerms& terms, const SymbolValues& values) {
    std::vector<Decimal> sum;
    for (const ResultTerm& t : terms) {
        // Grows the list up to this power. With terms of powers 0 and 2 only, it has three entries
        // and the middle one stays zero.
        if (sum.size() <= static_cast<size_t>(t.power)) sum.resize(static_cast<size_t>(t.power) + 1);
        Decimal v = decimal_of(t.coef);
        // Powers are formed by repeated multiplication, so no rounding enters, at a cost that
        // grows with the exponent.
        for (size_t f = 0; f < t.factors.size(); ++f)
            for (int e = 0; e < t.factors.exponent(f); ++e)
                v = decimal_mul(v, decimal_of(values.value[static_cast<size_t>(t.factors.index(f))]));
        sum[static_cast<size_t>(t.power)] = decimal_add(sum[static_cast<size_t>(t.power)], v);
    }
    PowerSums out;
    for (const Decimal& d : sum) {
        // A sum of exactly zero counts as absent, whether its terms cancelled or the power had
        // none.
        out.present.push_back(decimal_is_zero(d) ? 0 : 1);
        out.coef.push_back(decimal_is_zero(d) ? 0.0 : decimal_to_double(d));
    }
    return out;
}

// The values are matched to symbols by index, so they must be listed in the order in which the
// symbols first entered the terms.
void expect_exact(const ResultTerms& terms, const std::vector<double>& values) {
    SymbolValues v;
    v.value = values;
    v.has.assign(values.size(), 1);
    const PowerSums want = exact_sums(terms, v), got = substitute_all(terms, v);
    // Stops before the loop could index past the end of a shorter result.
    ASSERT_EQ(got.present.size(), want.present.size());
    for (size_t k = 0; k < want.present.size(); ++k) {
        EXPECT_EQ(got.present[k], want.present[k]) << "power " << k;
        EXPECT_EQ(got.coef[k], want.coef[k]) << "power " << k;  // bit for bit
    }
}

TEST(SubstituteAll, EqualsExactDecimalArithmetic) {
    std::mt19937 random(11);
    const double written[] = {1e3, 2.2e3, 4.7e-9, 1e-12, 0.1, 0.3, 78.56, 0.0268, 3.3e6, -50, 1.0 / 3.0, 0.75};
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        ResultTerms terms;
        std::vector<double> values;
        for (int s = 0; s < 12; ++s) {
            terms.symbol("x" + std::to_string(s));
            values.push_back(written[random() % std::size(written)]);
        }
        for (Plain p : random_terms(random, 3000, 12)) {
            // Brings exponents into 1 to 3, which keeps the repeated multiplication in exact_sums
            // short: 200 % 3 is 2, so 200 becomes 3.
            for (auto& f : p.factors) f.second = static_cast<uint8_t>(1 + f.second % 3);
            // Replaces the coefficients 1e300 and 3.0e9 from random_terms.
            if (std::abs(p.coef) > 1e9) p.coef = 7;
            add(terms, p);
        }
        expect_exact(terms, values);
    }
}

TEST(SubstituteAll, SumsThatCancelOrFallBetweenDoubles) {
    // r1 c1 - r2 c1 with r1 = r2: zero exactly, not a rounding residue.
    ResultTerms cancel;
    cancel.add(0, 1, {{"r1", 1}, {"c1", 1}});
    cancel.add(0, -1, {{"r2", 1}, {"c1", 1}});
    cancel.add(1, 1, {{"r1", 1}});
    // In order of first use: r1 = 1e3, c1 = 1e-9, r2 = 1e3. Power 0 is 1e-6 - 1e-6, hence absent;
    // power 1 is 1000.
    expect_exact(cancel, {1e3, 1e-9, 1e3});
    // 0.1 + 0.2 - 0.3 is 0 in decimal; 1e16 + 1 - 1e16 is 1; a value of 0.
    ResultTerms tiny;
    tiny.add(0, 1, {{"a", 1}});
    tiny.add(0, 1, {{"b", 1}});
    tiny.add(0, -1, {{"c", 1}});
    tiny.add(1, 1, {{"d", 1}});
    tiny.add(1, 1, {{"e", 1}});
    tiny.add(1, -1, {{"d", 1}});
    tiny.add(2, 5, {{"z", 1}});
    // Summed in doubles, power 0 would leave about 5.55e-17, and power 1 would give 0 because 1e16
    // + 1 rounds back to 1e16. Power 2 is 5 * 0, hence absent.
    expect_exact(tiny, {0.1, 0.2, 0.3, 1e16, 1.0, 0.0});
    // A sum exactly half-way between two doubles: 2^53 + 1.
    ResultTerms half;
    half.add(0, 1, {{"a", 1}});
    half.add(0, 1, {{"b", 1}});
    // The neighbouring doubles are 9007199254740992 and 9007199254740994; substitute_all must
    // choose the same one as decimal_to_double.
    expect_exact(half, {9007199254740992.0, 1.0});
    // Terms far apart in size, and products beyond the range of a double.
    ResultTerms wide;
    // The products are 3e450 and 1e-480, both outside the range of a double. In power 1, 1e165 *
    // 1e-12 = 1e153 is within it.
    wide.add(0, 3, {{"big", 30}});
    wide.add(0, 1, {{"small", 40}});
    wide.add(1, 1, {{"big", 11}, {"small", 1}});
    expect_exact(wide, {1e15, 1e-12});
}

TEST(Decimal, ExactValueOfADouble) {
    // 0.1 as a double is 0.1000000000000000055511151231257827...: not its shortest decimal.
    const Decimal exact = decimal_exact(0.1);
    // Subtracts by adding the negated value; the remainder, about 5.55e-18, must survive.
    EXPECT_FALSE(decimal_is_zero(decimal_add(exact, decimal_negated(decimal_of(0.1)))));
    EXPECT_EQ(decimal_to_double(exact), 0.1);
    // Each of these is a short sum of powers of two, such as .125 = 1/8, so its exact value and
    // its shortest decimal coincide.
    for (double v : {0.5, -3.0, 1024.0, 123456789.125})
        EXPECT_TRUE(decimal_is_zero(decimal_add(decimal_exact(v), decimal_negated(decimal_of(v))))) << v;
    // The exact expansion is longer than the shortest decimal that identifies this double, so the
    // two differ although the exact one converts back unchanged.
    const Decimal third = decimal_exact(1.0 / 3.0);
    EXPECT_EQ(decimal_to_double(third), 1.0 / 3.0);
    EXPECT_FALSE(decimal_is_zero(decimal_add(third, decimal_negated(decimal_of(1.0 / 3.0)))));
}

}  // namespace
