// Input lexer: reads tokens, integers and numbers byte by byte and echoes the input.
#include "input/lexer.h"

#include <cmath>
#include <cstdio>

#include "core/out.h"

void lex_set_source(const char* bytes, size_t length) {
    lexer.current = 0;
    lexer.at_end = false;
    lexer.text = reinterpret_cast<const unsigned char*>(bytes);
    lexer.text_length = bytes ? length : 0;
    lexer.text_pos = 0;
}

// One byte of input, or -1 once the input has ended (and ever after).
static int read_byte() {
    if (lexer.at_end) return -1;
    int c;
    if (lexer.text) {
        c = lexer.text_pos < lexer.text_length ? lexer.text[lexer.text_pos++] : -1;
    } else {
        c = std::getchar();
        if (c == EOF) c = -1;
    }
    if (c < 0) lexer.at_end = true;
    return c;
}

static bool is_separator(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ';'; }

// Every call first echoes the character that ended the previous item.
static void echo_current() {
    if (lexer.current != 0) out_char(CH_ECHO, lexer.current);
}

// Next byte outside a comment, or -1 at the end of the input. Comments nest
// and are echoed whole, braces included; depth belongs to the caller's call,
// so a comment inside a token leaves the token's halves joined. A "}" outside
// any comment is an ordinary byte.
static int next_byte(uint32_t& depth) {
    for (;;) {
        int c = read_byte();
        if (c < 0) return -1;  // the current character stays the last byte read
        lexer.current = static_cast<unsigned char>(c);
        if (c == '{') ++depth;
        if (depth == 0) return c;
        out_char(CH_ECHO, c);
        if (c == '}') --depth;
    }
}

int lex_read_token(char* buffer, int capacity, int* length) {
    echo_current();
    uint32_t depth = 0;
    int stored = 0;
    int status = 0;
    for (;;) {
        int c = next_byte(depth);
        if (c < 0) {
            if (stored == 0) status = -1;
            break;
        }
        if (is_separator(c)) {
            if (stored > 0) break;  // the separator is echoed by the next call
            out_char(CH_ECHO, c);
            continue;
        }
        // A byte that does not fit stays current and belongs to no token.
        if (stored >= capacity - 1) break;
        buffer[stored++] = static_cast<char>(c);
    }
    if (capacity > 0) buffer[stored] = '\0';
    *length = stored;
    return status;
}

// Integer operand: decimal digits into a 32-bit value that wraps around;
// every other byte, the minus sign included, is dropped.
struct IntegerDigits {
    uint32_t v = 0;
    bool digit_seen = false;
    void take(int c) {
        if (c >= '0' && c <= '9') {
            v = v * 10u + static_cast<uint32_t>(c - '0');
            digit_seen = true;
        }
    }
};

// mantissa * 10^e by repeated multiplication, so that every value printed
// with 15 digits comes out the same on every run. Once the mantissa is 0 or
// infinite further factors leave it unchanged, which bounds the loop.
static double scale(double mantissa, int32_t e) {
    if (e < 0) {
        uint32_t n = 0u - static_cast<uint32_t>(e);
        for (uint32_t i = 0; i < n && mantissa != 0.0 && !std::isinf(mantissa); ++i) mantissa *= 0.1;
    } else {
        for (int32_t i = 0; i < e && mantissa != 0.0 && !std::isinf(mantissa); ++i) mantissa *= 10.0;
    }
    return mantissa;
}

// Number operand: mantissa with an optional point, sign and e/E exponent;
// anything else, "+" included, is dropped.
struct NumberDigits {
    double mantissa = 0.0;
    bool point_seen = false;
    uint32_t fraction_digits = 0;  // digits after the point
    uint32_t exponent = 0;         // wraps around on overflow
    int exponent_state = 0;        // 0 none, 1 positive, -1 negative
    double sign = 1.0;
    bool started = false;
    void take(int c) {
        if (c >= '0' && c <= '9') {
            started = true;
            if (exponent_state == 0) {
                mantissa = mantissa * 10.0 + (c - '0');
                if (point_seen) ++fraction_digits;
            } else {
                exponent = exponent * 10u + static_cast<uint32_t>(c - '0');
            }
        } else if (c == '.') {
            if (!point_seen && exponent_state == 0) point_seen = true;
        } else if (c == 'E' || c == 'e') {
            exponent_state = 1;
        } else if (c == '-') {
            if (exponent_state == 1) exponent_state = -1;
            if (!started) {
                started = true;
                sign = -1.0;
            }
        }
    }
    double value() const {
        // e = exponent * state - fraction digits, in 32-bit wrap-around arithmetic
        uint32_t e = exponent * static_cast<uint32_t>(exponent_state) - fraction_digits;
        return scale(mantissa, static_cast<int32_t>(e)) * sign;
    }
};

int lex_read_integer(int32_t* value) {
    echo_current();
    uint32_t depth = 0;
    IntegerDigits digits;
    for (;;) {
        int c = next_byte(depth);
        if (c < 0) break;
        if (is_separator(c)) {
            if (digits.digit_seen) break;
            out_char(CH_ECHO, c);
            continue;
        }
        digits.take(c);
    }
    *value = static_cast<int32_t>(digits.v);
    return digits.digit_seen ? 0 : -1;
}

int lex_read_number(double* value) {
    echo_current();
    *value = 0.0;
    uint32_t depth = 0;
    NumberDigits number;
    for (;;) {
        int c = next_byte(depth);
        if (c < 0) {
            if (!number.started) return -1;
            break;
        }
        if (is_separator(c)) {
            if (number.started) break;
            out_char(CH_ECHO, c);
            continue;
        }
        number.take(c);
    }
    *value = number.value();
    return 0;
}

int32_t lex_integer_of(const char* text, size_t length) {
    IntegerDigits digits;
    for (size_t i = 0; i < length; ++i) digits.take(static_cast<unsigned char>(text[i]));
    return static_cast<int32_t>(digits.v);
}

double lex_number_of(const char* text, size_t length) {
    NumberDigits number;
    for (size_t i = 0; i < length; ++i) number.take(static_cast<unsigned char>(text[i]));
    return number.value();
}
