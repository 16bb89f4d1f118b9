// Exact decimal arithmetic for substituting values: big magnitudes in base 1e9.
#include "report/decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace {

// Keeps a number as a sign, a whole magnitude and a power of ten, so that products and sums are
// exact and rounding waits until decimal_to_double. The magnitude is a vector of base 1e9 limbs,
// lowest first, without zero limbs at the top; an empty vector is zero. Doubles enter through
// decimal_of, which takes their shortest decimal form, or decimal_exact, which takes their full
// binary value. The limb helpers work on magnitudes alone, and the decimal functions add signs and
// exponents.
constexpr uint32_t BASE = 1000000000u;

using Limbs = std::vector<uint32_t>;

// Gives each magnitude a single form, on which compare and the tests for zero by an empty vector
// rely.
void trim(Limbs& a) {
    while (!a.empty() && a.back() == 0) a.pop_back();
}

Limbs mul_small(const Limbs& a, uint32_t m) {
    Limbs out;
    uint64_t carry = 0;
    for (uint32_t limb : a) {
        // The product of two 32-bit values plus the carry fits in 64 bits. 500000000 times 4
        // leaves limb 0 and carries 2.
        const uint64_t v = static_cast<uint64_t>(limb) * m + carry;
        out.push_back(static_cast<uint32_t>(v % BASE));
        carry = v / BASE;
    }
    if (carry != 0) out.push_back(static_cast<uint32_t>(carry));
    trim(out);
    return out;
}

// a * 10^k.
Limbs shift(const Limbs& a, int k) {
    // k must not be negative. Nines of the exponent become whole zero limbs and the rest a small
    // multiplication: 5 shifted by 11 becomes the limbs 0, 5 and then 0, 500, which is 5e11.
    const size_t whole = static_cast<size_t>(k / 9);
    Limbs out(whole + a.size(), 0u);
    std::copy(a.begin(), a.end(), out.begin() + static_cast<std::ptrdiff_t>(whole));
    k %= 9;
    static const uint32_t powers[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
    if (k > 0) out = mul_small(out, powers[k]);
    trim(out);
    return out;
}

int compare(const Limbs& a, const Limbs& b) {
    // More limbs mean a larger value only because both sides are trimmed.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (size_t i = a.size(); i-- > 0;)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

Limbs add(const Limbs& a, const Limbs& b) {
    Limbs out;
    uint32_t carry = 0;
    // The carry keeps the loop going past the longer operand, so 999999999 + 1 yields the limbs 0,
    // 1. A limb sum stays below 2e9 and fits in 32 bits.
    for (size_t i = 0; i < std::max(a.size(), b.size()) || carry != 0; ++i) {
        uint32_t v = carry + (i < a.size() ? a[i] : 0u) + (i < b.size() ? b[i] : 0u);
        carry = v >= BASE ? 1u : 0u;
        out.push_back(v - carry * BASE);
    }
    trim(out);
    return out;
}

// a - b for a >= b.
Limbs sub(const Limbs& a, const Limbs& b) {
    Limbs out;
    int64_t borrow = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        int64_t v = static_cast<int64_t>(a[i]) - borrow - (i < b.size() ? static_cast<int64_t>(b[i]) : 0);
        // A borrow left after the top limb would be lost, so decimal_add compares first and passes
        // the larger magnitude as a.
        borrow = v < 0 ? 1 : 0;
        out.push_back(static_cast<uint32_t>(v + borrow * static_cast<int64_t>(BASE)));
    }
    trim(out);
    return out;
}

std::string digits_of(const Limbs& a) {
    if (a.empty()) return "0";
    std::string text = std::to_string(a.back());
    for (size_t i = a.size() - 1; i-- > 0;) {
        const std::string part = std::to_string(a[i]);
        // Limbs below the top one need their leading zeros: the limbs 5, 1 read "1000000005".
        text += std::string(9 - part.size(), '0') + part;
    }
    return text;
}

}  // namespace

Decimal decimal_of(double value) {
    char buf[64];
    // Without a precision to_chars writes the shortest digits that read back as the same double,
    // so 0.1 becomes 1e-1 and not its long binary expansion. The parsing below expects a finite
    // value.
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string text(buf, r.ptr);  // "-d.ddde+XX"
    Decimal d;
    d.negative = value < 0.0;
    const size_t e = text.find('e');
    std::string digits;
    for (size_t i = d.negative ? 1 : 0; i < e; ++i)
        if (text[i] != '.') digits += text[i];
    const size_t dot = text.find('.');
    const int fraction = dot == std::string::npos ? 0 : static_cast<int>(e - dot - 1);
    // Dropping the point scales the digits up, which the exponent makes good: 1.2345e+03 gives
    // digits 12345 and exponent 3 - 4 = -1.
    d.exponent = std::atoi(text.c_str() + e + 1) - fraction;
    // Groups of nine are cut from the right, so the lowest limb comes first and only the top one
    // may be shorter.
    for (size_t end = digits.size(); end > 0;) {
        const size_t start = end >= 9 ? end - 9 : 0;
        d.limbs.push_back(static_cast<uint32_t>(std::strtoul(digits.substr(start, end - start).c_str(), nullptr, 10)));
        end = start;
    }
    trim(d.limbs);
    if (d.limbs.empty()) d.negative = false;
    return d;
}

Decimal decimal_mul(const Decimal& a, const Decimal& b) {
    Decimal out;
    if (a.limbs.empty() || b.limbs.empty()) return out;
    std::vector<uint64_t> acc(a.limbs.size() + b.limbs.size() + 1, 0);
    for (size_t i = 0; i < a.limbs.size(); ++i) {
        uint64_t carry = 0;
        for (size_t j = 0; j < b.limbs.size(); ++j) {
            // Stored limbs and the carry stay below 1e9, so the sum is at most 1e18 - 1 and fits
            // in 64 bits.
            const uint64_t v = acc[i + j] + static_cast<uint64_t>(a.limbs[i]) * b.limbs[j] + carry;
            acc[i + j] = v % BASE;
            carry = v / BASE;
        }
        for (size_t k = i + b.limbs.size(); carry != 0; ++k) {
            const uint64_t v = acc[k] + carry;
            acc[k] = v % BASE;
            carry = v / BASE;
        }
    }
    for (uint64_t limb : acc) out.limbs.push_back(static_cast<uint32_t>(limb));
    trim(out.limbs);
    out.negative = a.negative != b.negative;
    out.exponent = a.exponent + b.exponent;
    return out;
}

Decimal decimal_add(const Decimal& a, const Decimal& b) {
    if (a.limbs.empty()) return b;
    if (b.limbs.empty()) return a;
    const int exponent = std::min(a.exponent, b.exponent);
    // The operand with the larger exponent is scaled up to the smaller one, so no digit is lost:
    // 1.5 + 0.25 becomes 150 + 25 at exponent -2. Exponents far apart therefore cost many limbs.
    const Limbs x = shift(a.limbs, a.exponent - exponent), y = shift(b.limbs, b.exponent - exponent);
    Decimal out;
    out.exponent = exponent;
    if (a.negative == b.negative) {
        out.limbs = add(x, y);
        out.negative = a.negative;
    } else if (compare(x, y) >= 0) {
        out.limbs = sub(x, y);
        out.negative = a.negative;
    } else {
        out.limbs = sub(y, x);
        out.negative = b.negative;
    }
    // Opposite numbers cancel to an empty magnitude, which must not keep a minus sign.
    if (out.limbs.empty()) out.negative = false;
    return out;
}

bool decimal_is_zero(const Decimal& a) { return a.limbs.empty(); }

Decimal decimal_negated(Decimal a) {
    if (!a.limbs.empty()) a.negative = !a.negative;
    return a;
}

Decimal decimal_exact(double value) {
    Decimal d;
    // Infinities and NaN have no decimal value and give the same result as zero.
    if (value == 0.0 || !std::isfinite(value)) return d;
    int e = 0;
    const double m = std::frexp(std::abs(value), &e);  // value = m 2^e, m in [0.5, 1)
    uint64_t whole = static_cast<uint64_t>(std::ldexp(m, 53));
    int k = e - 53;  // |value| = whole 2^k
    // Removing factors of two keeps the power of five small. 0.75 starts as a 53-bit integer with
    // k = -53 and ends as 3 with k = -2; then 3 * 25 = 75 with exponent -2.
    while (k < 0 && (whole & 1) == 0) {
        whole >>= 1;
        ++k;
    }
    for (uint64_t w = whole; w != 0; w /= BASE) d.limbs.push_back(static_cast<uint32_t>(w % BASE));
    // 2^k for k >= 0; for k < 0, 2^k = 5^-k 10^k.
    Decimal factor;
    factor.limbs = {k >= 0 ? 2u : 5u};
    // Repeated squaring: for k = -5, d is multiplied by 5 and by 625, which is 5^5. The last
    // square is left out, as nothing would use it.
    for (int n = k >= 0 ? k : -k; n > 0; n >>= 1) {
        if (n & 1) d = decimal_mul(d, factor);
        if (n > 1) factor = decimal_mul(factor, factor);
    }
    if (k < 0) d.exponent += k;
    d.negative = value < 0.0;
    return d;
}

double decimal_to_double(const Decimal& a) {
    if (a.limbs.empty()) return 0.0;
    std::string text = a.negative ? "-" : "";
    text += digits_of(a.limbs);
    text += 'e';
    text += std::to_string(a.exponent);
    // strtod gets the full digits, so a long exact result is turned into a double in one step, at
    // the very end.
    return std::strtod(text.c_str(), nullptr);
}
