// The input readers: values, wrap-around, scaling, token limits and the echo order.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "input/lexer.h"

namespace {

// Feeds the lexer from a string and collects what it echoes.
struct Feed {
    explicit Feed(const std::string& text) : bytes(text) {
        lex_set_source(bytes.data(), bytes.size());
        testing::internal::CaptureStdout();
    }
    ~Feed() {
        if (capturing) testing::internal::GetCapturedStdout();
        lex_set_source(nullptr, 0);
    }
    std::string echo() {
        capturing = false;
        return testing::internal::GetCapturedStdout();
    }
    std::string bytes;
    bool capturing = true;
};

// The value a number must have: its digits as an integer mantissa, scaled by
// one multiplication by 0.1 or 10.0 per power (after a few hundred steps the
// value is 0 or infinite and stays so, hence the cap), then signed.
double scaled(double mantissa, int64_t power, double sign) {
    for (int64_t i = 0; i < power && i < 5000; ++i) mantissa *= 10.0;
    for (int64_t i = 0; i < -power && i < 5000; ++i) mantissa *= 0.1;
    return mantissa * sign;
}

TEST(LexerNumber, MatchesRepeatedMultiplicationBitForBit) {
    struct Case {
        const char* text;
        double mantissa;
        int64_t power;
        double sign;
    } cases[] = {
        {"4.7e-12", 47, -13, 1},      {"1E+3", 1, 3, 1},         {"1e3", 1, 3, 1},
        {"-11", 11, 0, -1},           {"1.2.3", 123, -2, 1},     {"0.1", 1, -1, 1},
        {"3.3e-9\n", 33, -10, 1},     {"12ab3", 123, 0, 1},      {".5", 5, -1, 1},
        {"2.2e-6,", 22, -7, 1},       {"1e-2e3", 1, 23, 1},       {"e-5", 0, -5, -1},
        {"1e400", 1, 400, 1},         {"1e-400", 1, -400, 1},
        // exponents wrap around in 32 bits: 4294967297 is 1, 4294967306 is 10
        {"1e4294967297", 1, 1, 1},    {"7e-4294967306", 7, -10, 1},
        // 999999999999 wraps to a negative count: scaled down to zero, at once
        {"5e999999999999", 5, -727379969, 1},
    };
    for (const auto& c : cases) {
        Feed feed(c.text);
        double v = 99.0;
        EXPECT_EQ(lex_read_number(&v), 0) << c.text;
        double want = scaled(c.mantissa, c.power, c.sign);
        EXPECT_EQ(std::bit_cast<uint64_t>(v), std::bit_cast<uint64_t>(want)) << c.text << " read as " << v;
    }
}

TEST(LexerNumber, HugeDigitStringsSaturateWithoutHanging) {
    // An infinite mantissa stays infinite however far it is scaled down; an
    // exponent of 2^31 wraps to a negative count and scales to zero.
    std::string nines(400, '9');
    struct Case {
        std::string text;
        bool infinite;
    } cases[] = {
        {nines + "e-2147483647", true}, {"1e2147483647", true}, {nines + "." + nines, true},
        {"1e2147483648", false},
    };
    for (const auto& c : cases) {
        Feed feed(c.text);
        double v;
        EXPECT_EQ(lex_read_number(&v), 0);
        if (c.infinite)
            EXPECT_TRUE(std::isinf(v)) << v;
        else
            EXPECT_EQ(v, 0.0);
    }
}

TEST(LexerInteger, DropsForeignCharactersAndWraps) {
    struct Case {
        const char* text;
        int32_t value;
    } cases[] = {
        {"n1", 1},           {"-3", 3},          {"007 ", 7},
        {"1{ 2 }3", 13},     {"4294967297", 1},  {"4294967295", -1},
        {"99999999999", 1215752191},             {"2147483648", INT32_MIN},
    };
    for (const auto& c : cases) {
        Feed feed(c.text);
        int32_t v = 99;
        EXPECT_EQ(lex_read_integer(&v), 0) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
}

TEST(LexerReaders, EndOfInputBeforeAnyItem) {
    for (const char* text : {"", "  \n", "{open comment", "-", "abc"}) {
        Feed feed(text);
        int32_t i;
        EXPECT_EQ(lex_read_integer(&i), -1) << text;
    }
    for (const char* text : {"", " ;,\t\r\n", "{a {b} c}", "+x."}) {
        Feed feed(text);
        double d;
        EXPECT_EQ(lex_read_number(&d), -1) << text;
    }
    for (const char* text : {"", " ;,\t\r\n", "{a {b} c}", "{unclosed"}) {
        Feed feed(text);
        char buf[TOKEN_CAP];
        int len;
        EXPECT_EQ(lex_read_token(buf, TOKEN_CAP, &len), -1) << text;
        EXPECT_EQ(len, 0);
    }
}

TEST(LexerToken, CommentsJoinAndEchoWhole) {
    Feed feed("\n r{a{nested}b}1 x");
    char buf[TOKEN_CAP];
    int len;
    ASSERT_EQ(lex_read_token(buf, TOKEN_CAP, &len), 0);
    EXPECT_STREQ(buf, "r1");
    EXPECT_EQ(len, 2);
    ASSERT_EQ(lex_read_token(buf, TOKEN_CAP, &len), 0);
    EXPECT_STREQ(buf, "x");
    // The separator after r1 is echoed by the second call, before x is read.
    EXPECT_EQ(feed.echo(), "\n {a{nested}b} ");
}

TEST(LexerToken, StopsAt127CharactersAndEchoesTheNext) {
    std::string letters;
    for (int n = 0; n < 200; ++n) letters += static_cast<char>('a' + n % 26);
    Feed feed(letters);
    char buf[TOKEN_CAP];
    int len;
    ASSERT_EQ(lex_read_token(buf, TOKEN_CAP, &len), 0);
    EXPECT_EQ(len, 127);
    EXPECT_EQ(std::string(buf), letters.substr(0, 127));
    ASSERT_EQ(lex_read_token(buf, TOKEN_CAP, &len), 0);
    EXPECT_EQ(std::string(buf), letters.substr(128));
    EXPECT_EQ(feed.echo(), letters.substr(127, 1));
}

TEST(LexerToken, InputEndingRightAfterATokenEchoesItsLastCharacter) {
    Feed feed("end");
    char buf[TOKEN_CAP];
    int len;
    ASSERT_EQ(lex_read_token(buf, TOKEN_CAP, &len), 0);
    EXPECT_STREQ(buf, "end");
    EXPECT_EQ(lex_read_token(buf, TOKEN_CAP, &len), -1);
    EXPECT_EQ(lex_read_token(buf, TOKEN_CAP, &len), -1);
    EXPECT_EQ(feed.echo(), "dd");
}

TEST(LexerToken, ControlAndHighBytesBelongToTokensAndClosingBraceIsOrdinary) {
    const char raw[] = "a}\x01\xff\x7f b";
    Feed feed(std::string(raw, sizeof raw - 1));
    char buf[TOKEN_CAP];
    int len;
    ASSERT_EQ(lex_read_token(buf, TOKEN_CAP, &len), 0);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(len)), std::string("a}\x01\xff\x7f"));
}

TEST(LexerEcho, SeparatorsCommentsAndEndersInReadingOrder) {
    // f 01 0 {c} 2;4 read as a token and four integers: every separator and
    // comment comes out once, in order; the digits themselves are not echoed.
    Feed feed("f 01,0 {c} 2;4\nz");
    char buf[TOKEN_CAP];
    int len;
    int32_t v;
    ASSERT_EQ(lex_read_token(buf, TOKEN_CAP, &len), 0);
    for (int32_t want : {1, 0, 2, 4}) {
        ASSERT_EQ(lex_read_integer(&v), 0);
        EXPECT_EQ(v, want);
    }
    ASSERT_EQ(lex_read_token(buf, TOKEN_CAP, &len), 0);
    EXPECT_EQ(feed.echo(), " , {c} ;\n");
}

}  // namespace
