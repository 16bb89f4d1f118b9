// Input lexer: tokens, integers and numbers from standard input, echoed as read.
//
// The readers take one byte at a time, skip separators (blank, tab, line
// feed, carriage return, comma, semicolon) and nested {} comments, and echo
// the input: a separator or comment is printed as it is passed over, and the
// character that ended an item is printed at the start of the next call. The
// items themselves are printed by the caller. Every reader returns 0 when an
// item was read and -1 when the input ended before any part of one was seen.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/limits.h"

// The lexer's state; it outlives every call and every netlist.
struct LexerState {
    unsigned char current;      // last byte read; NUL only before the first read
    bool at_end;                // the input has ended (further reads see the end again)
    const unsigned char* text;  // memory source for the tests, or null for standard input
    size_t text_length;         // bytes in the memory source
    size_t text_pos;            // next byte of the memory source
};

extern LexerState lexer;

// Token into buffer (NUL-terminated, at most capacity - 1 characters); the
// number of characters stored goes to *length.
int lex_read_token(char* buffer, int capacity, int* length);

// Decimal digits into a 32-bit value that wraps around; every other
// character but a separator, the minus sign included, is skipped.
int lex_read_integer(int32_t* value);

// Mantissa with an optional point, sign and e/E exponent, scaled by
// repeated multiplication by 0.1 or 10.0.
int lex_read_number(double* value);

// What lex_read_integer and lex_read_number make of one token's bytes (no
// separators, no comments): the same value, bit for bit.
int32_t lex_integer_of(const char* text, size_t length);
double lex_number_of(const char* text, size_t length);

// Test hook: read from the given bytes instead of standard input (null goes
// back to standard input); the lexer starts afresh, its current character NUL.
void lex_set_source(const char* bytes, size_t length);
