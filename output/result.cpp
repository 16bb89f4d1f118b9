// Packed term lists of results as data (output/result.h).
//
// A term is stored as: the number of factors it shares with the term before
// it, the number of factors that follow, a value code, the value as 8 bytes
// when the code says so, then the new factors as (symbol, exponent) byte
// pairs. Every 64th term shares nothing, so that reading may start there.
// The bytes live in chunks that double up to 1 MiB and are never moved, so
// that a list of millions of terms grows without a copy of itself.
#include "output/result.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "core/assert.h"

namespace {

// Builds a compact, append-only list of polynomial terms and reads it back in order or from a
// chosen index. The packed add compares each term with the one before and appends only what
// changed, so a reader must decode forward from a mark; the iterator rebuilds each term on top of
// the last one it held. Every change first passes through writable(), which gives a list its own
// copy of the data when the data is shared. A list that was never written has no data and reads as
// empty.
constexpr size_t MARK_EVERY = 64;
constexpr size_t FIRST_CHUNK = 256;
constexpr size_t LARGEST_CHUNK = size_t{1} << 20;
constexpr uint8_t CODE_DOUBLE = 255;  // codes 0 .. 254 are the integers -127 .. 127
constexpr int CODE_ZERO = 127;

}  // namespace

struct ResultTerms::Data {
    // A run of consecutive terms with one power. It ends where the next group begins, or at count
    // for the last.
    struct Group {
        int power;
        size_t first;
    };
    struct Mark {
        size_t chunk;
        size_t offset;
    };
    // Bytes that never move once written.
    struct Chunk {
        std::unique_ptr<uint8_t[]> bytes;
        size_t size = 0;
        size_t capacity = 0;

        explicit Chunk(size_t n) : bytes(new uint8_t[n]), capacity(n) {}
        // Copies just the bytes in use, so the copy is full at once and the next term appended to
        // it opens a new chunk.
        Chunk(const Chunk& o) : bytes(new uint8_t[o.size]), size(o.size), capacity(o.size) {
            std::memcpy(bytes.get(), o.bytes.get(), o.size);
        }
        // The defaulted move is noexcept, so a growing chunks vector hands over the pointers
        // instead of copying the bytes.
        Chunk(Chunk&&) = default;
        Chunk& operator=(const Chunk&) = delete;
        Chunk& operator=(Chunk&&) = default;
    };
    std::vector<std::string> names;
    std::vector<Group> groups;
    std::vector<Chunk> chunks;
    std::vector<Mark> marks;  // where terms 0, 64, 128, ... begin
    size_t count = 0;
    bool distinct = false;
    // The factors of the latest term, against which the next is coded.
    int last_count = 0;
    uint8_t last_symbol[ResultFactors::CAPACITY];
    uint8_t last_exponent[ResultFactors::CAPACITY];
};

size_t ResultTerms::size() const { return data_ ? data_->count : 0; }

const std::vector<std::string>& ResultTerms::symbols() const {
    static const std::vector<std::string> none;
    return data_ ? data_->names : none;
}

size_t ResultTerms::group_count() const { return data_ ? data_->groups.size() : 0; }
int ResultTerms::group_power(size_t g) const { return data_->groups[g].power; }
size_t ResultTerms::group_begin(size_t g) const { return data_->groups[g].first; }
// With groups starting at 0 and 5 in a list of 9 terms, group 0 ends at 5 and group 1 at 9. Needs
// g < group_count().
size_t ResultTerms::group_end(size_t g) const {
    return g + 1 < data_->groups.size() ? data_->groups[g + 1].first : data_->count;
}

// A list without data counts as distinct; once data exists the answer is false until set_distinct
// says otherwise.
bool ResultTerms::distinct() const { return data_ ? data_->distinct : true; }
void ResultTerms::set_distinct(bool distinct) { writable().distinct = distinct; }

// Copy on write: data held by another owner is duplicated before the change, so that owner's terms
// stay as they were. May throw std::bad_alloc.
ResultTerms::Data& ResultTerms::writable() {
    if (!data_)
        data_ = std::make_shared<Data>();
    else if (data_.use_count() > 1)
        data_ = std::make_shared<Data>(*data_);
    return *data_;
}

// Returns the position of the name, appending it if new. Positions never change, as stored terms
// refer to them, and must fit in one byte.
int ResultTerms::symbol(const std::string& name) {
    Data& d = writable();
    for (size_t k = 0; k < d.names.size(); ++k)
        if (d.names[k] == name) return static_cast<int>(k);
    KV_ASSERT(d.names.size() < 256);
    d.names.push_back(name);
    return static_cast<int>(d.names.size() - 1);
}

// The caller vouches that the first `same` factors equal those of the latest term. All `count`
// factors must still be passed, because a term at a mark is written in full.
void ResultTerms::add(int power, double coef, const uint8_t* symbols, const uint8_t* exponents, int count, int same) {
    KV_ASSERT(count >= 0 && count <= ResultFactors::CAPACITY);
    Data& d = writable();
    // Only the latest group is compared, so a power that comes back after another one opens a
    // second group.
    if (d.groups.empty() || d.groups.back().power != power) d.groups.push_back({power, d.count});
    const bool mark = d.count % MARK_EVERY == 0;
    int shared = 0;
    if (!mark) {
        KV_ASSERT(same <= count && same <= d.last_count);
        shared = same;
        // Extends the vouched prefix by comparison: after a b^2 c, the term a b^2 d with same = 1
        // reaches shared = 2 and stores one pair.
        while (shared < count && shared < d.last_count && d.last_symbol[shared] == symbols[shared] &&
               d.last_exponent[shared] == exponents[shared])
            ++shared;
    }
    // The latest term's factors from the first that may differ.
    const int from = mark ? 0 : std::min(same, shared);
    // The range is tested before the cast, since converting an out-of-range double to int is
    // undefined; not-a-number fails the test too.
    const bool in_range = coef >= -127.0 && coef <= 127.0;
    const int small = in_range ? static_cast<int>(coef) : 0;
    // Negative zero goes the 8-byte way, as an integer code would lose its sign.
    const bool whole = in_range && static_cast<double>(small) == coef && !(coef == 0.0 && std::signbit(coef));
    const size_t need = 3 + (whole ? 0 : sizeof(double)) + 2 * static_cast<size_t>(count - shared);
    // A term is never split between chunks; what is left of the old chunk stays unused.
    if (d.chunks.empty() || d.chunks.back().capacity - d.chunks.back().size < need) {
        const size_t size = d.chunks.empty() ? FIRST_CHUNK : std::min(LARGEST_CHUNK, 2 * d.chunks.back().capacity);
        d.chunks.emplace_back(std::max(size, need));
    }
    Data::Chunk& chunk = d.chunks.back();
    // Taken after the chunk is chosen and before its size grows, so that the mark points at this
    // term's first byte.
    if (d.count % MARK_EVERY == 0) d.marks.push_back({d.chunks.size() - 1, chunk.size});
    uint8_t* p = chunk.bytes.get() + chunk.size;
    chunk.size += need;
    *p++ = static_cast<uint8_t>(shared);
    *p++ = static_cast<uint8_t>(count - shared);
    // A coefficient of 3 becomes code 130 with no further bytes; 2.5 becomes code 255 and 8 bytes.
    if (whole) {
        *p++ = static_cast<uint8_t>(small + CODE_ZERO);
    } else {
        *p++ = CODE_DOUBLE;
        std::memcpy(p, &coef, sizeof coef);
        p += sizeof coef;
    }
    for (int k = shared; k < count; ++k) {
        KV_ASSERT(exponents[k] >= 1 && symbols[k] < d.names.size());
        *p++ = symbols[k];
        *p++ = exponents[k];
    }
    if (count > from) {
        std::memcpy(d.last_symbol + from, symbols + from, static_cast<size_t>(count - from));
        std::memcpy(d.last_exponent + from, exponents + from, static_cast<size_t>(count - from));
    }
    d.last_count = count;
    ++d.count;
}

void ResultTerms::add(int power, double coef, std::initializer_list<std::pair<std::string, int>> factors) {
    uint8_t symbols[ResultFactors::CAPACITY];
    uint8_t exponents[ResultFactors::CAPACITY];
    int n = 0;
    for (const auto& [name, exponent] : factors) {
        KV_ASSERT(n < ResultFactors::CAPACITY && exponent >= 1 && exponent <= 255);
        symbols[n] = static_cast<uint8_t>(symbol(name));
        exponents[n] = static_cast<uint8_t>(exponent);
        ++n;
    }
    add(power, coef, symbols, exponents, n);
}

ResultTerms::iterator ResultTerms::end() const {
    iterator it;
    it.index_ = size();
    return it;
}

// An index at or past the end gives the end position. For i = 130 decoding starts at term 128,
// from mark 2, and steps forward twice.
ResultTerms::iterator ResultTerms::at(size_t i) const {
    iterator it;
    it.index_ = i;
    if (i >= size()) {
        it.index_ = size();
        return it;
    }
    const Data& d = *data_;
    const size_t start = i / MARK_EVERY * MARK_EVERY;
    // A plain pointer: the iterator does not keep the data alive.
    it.data_ = &d;
    it.term_.factors.names_ = &d.names;
    it.chunk_ = d.marks[i / MARK_EVERY].chunk;
    it.offset_ = d.marks[i / MARK_EVERY].offset;
    // Finds the first group beginning after the start term; the one before it holds that term.
    // Group 0 begins at 0, so there is always one before.
    const auto after = std::upper_bound(d.groups.begin(), d.groups.end(), start,
                                        [](size_t index, const Data::Group& g) { return index < g.first; });
    it.group_ = static_cast<size_t>(after - d.groups.begin()) - 1;
    it.index_ = start;
    it.decode();
    while (it.index_ < i) ++it;
    // The terms stepped over were not seen by the caller, so nothing may count as shared with an
    // earlier one.
    it.shared_ = 0;
    return it;
}

ResultTerms::iterator& ResultTerms::iterator::operator++() {
    ++index_;
    // Past the last term nothing is decoded, and term_ keeps its old content.
    if (index_ < data_->count) decode();
    return *this;
}

// Reads the term at chunk_/offset_ into term_ and moves past it.
void ResultTerms::iterator::decode() {
    const Data& d = *data_;
    // The chunk is used up, so the next term begins the following one.
    if (offset_ == d.chunks[chunk_].size) {
        ++chunk_;
        offset_ = 0;
    }
    while (group_ + 1 < d.groups.size() && d.groups[group_ + 1].first <= index_) ++group_;
    const uint8_t* p = d.chunks[chunk_].bytes.get() + offset_;
    const int shared = p[0];
    const int added = p[1];
    const uint8_t code = p[2];
    p += 3;
    if (code == CODE_DOUBLE) {
        std::memcpy(&term_.coef, p, sizeof term_.coef);
        p += sizeof term_.coef;
    } else {
        term_.coef = static_cast<double>(static_cast<int>(code) - CODE_ZERO);
    }
    term_.power = d.groups[group_].power;
    ResultFactors& f = term_.factors;
    // The first `shared` entries are left from the previous decode; only the new pairs are written
    // behind them.
    for (int k = 0; k < added; ++k) {
        f.symbol_[shared + k] = p[2 * k];
        f.exponent_[shared + k] = p[2 * k + 1];
    }
    f.count_ = shared + added;
    shared_ = shared;
    offset_ = static_cast<size_t>(p + 2 * added - d.chunks[chunk_].bytes.get());
}
