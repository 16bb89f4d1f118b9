// Term combination: copying formula records into the working records and
// merging like terms after unit correction and after literal evaluation.
#include "output/combination.h"

#include <cstdio>
#include <cstring>

#include "core/memory.h"
#include "core/netlist.h"
#include "core/trace.h"
#include "topology/term_store.h"

// Coefficient sum with 32-bit wrap-around.
static int32_t add_wrapped(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

static bool same_multiplicities(const TermEntry& a, const TermEntry& b) {
    return std::memcmp(a.mult, b.mult, sizeof a.mult) == 0;
}

// Removes row j of group k, closing the gap.
static void remove_row(TermRecord& rec, int k, int j) {
    int n = rec.polycount[k];
    for (int r = j; r + 1 < n; ++r) poly_at(rec, r, k) = poly_at(rec, r + 1, k);
    rec.polycount[k] = n - 1;
}

int copyformula(int sign, TermRecord& dst, const TermRecord& src) {
    int32_t terms = src.maxtermlist > 0 ? src.maxtermlist : 0;
    int32_t rows = src.maxpoly > 0 ? src.maxpoly : 0;
    int cols = src.groups < 0 ? 0 : (src.groups > WORK_GROUPS ? WORK_GROUPS : src.groups);

    dst.termlist = static_cast<TermEntry*>(mem_alloc(static_cast<size_t>(terms) * sizeof(TermEntry)));
    if (dst.termlist == nullptr) {
        std::printf("can't allocate space for termlist\n");
        return 1;
    }
    dst.termvalue = static_cast<double*>(mem_alloc(static_cast<size_t>(terms) * sizeof(double)));
    if (dst.termvalue == nullptr) {
        mem_free(dst.termlist);
        dst.termlist = nullptr;
        std::printf("can't allocate space for termvalue\n");
        return 1;
    }
    dst.poly = static_cast<int32_t*>(mem_alloc(static_cast<size_t>(rows) * WORK_GROUPS * sizeof(int32_t)));
    if (dst.poly == nullptr) {
        mem_free(dst.termlist);
        mem_free(dst.termvalue);
        dst.termlist = nullptr;
        dst.termvalue = nullptr;
        std::printf("can't allocate space for poly\n");
        return 1;
    }

    // Every row, used or not: the formula's columns, then empty columns for
    // the powers that only unit correction can reach.
    dst.groups = WORK_GROUPS;
    dst.maxpoly = rows;
    for (int r = 0; r < rows; ++r) {
        int32_t* row = &dst.poly[static_cast<size_t>(r) * WORK_GROUPS];
        for (int k = 0; k < cols; ++k) row[k] = src.poly[static_cast<size_t>(r) * src.groups + k];
        for (int k = cols; k < WORK_GROUPS; ++k) row[k] = 0;
    }

    // Every term entry, live or dead, with its value.
    if (terms > 0) {
        std::memcpy(dst.termlist, src.termlist, static_cast<size_t>(terms) * sizeof(TermEntry));
        std::memcpy(dst.termvalue, src.termvalue, static_cast<size_t>(terms) * sizeof(double));
    }
    if (sign < 0)
        for (int32_t t = 0; t < terms; ++t)
            dst.termlist[t].coef = static_cast<int32_t>(0u - static_cast<uint32_t>(dst.termlist[t].coef));

    dst.maxtermlist = terms;
    for (int k = 0; k < WORK_GROUPS; ++k) dst.polycount[k] = k < cols ? src.polycount[k] : 0;
    dst.toterms = src.toterms;
    return 0;
}

// Makes room for one more row in group p: grows poly when the group would
// reach its last row, clearing the new rows. 0 on success, 1 on failure.
static int make_room(TermRecord& rec, int p) {
    int32_t n = rec.polycount[p];
    if (n + 1 < rec.maxpoly) return 0;
    if (traced(PRINT_STATS)) std::printf("resizing poly\n");
    int32_t old_rows = rec.maxpoly;
    void* buffer = rec.poly;
    int failed = resize(rec.maxpoly, buffer, static_cast<size_t>(rec.groups) * sizeof(int32_t), nullptr, 0);
    rec.poly = static_cast<int32_t*>(buffer);
    if (failed) return 1;
    for (int32_t r = old_rows; r < rec.maxpoly; ++r)
        for (int c = 0; c < rec.groups; ++c) poly_at(rec, r, c) = 0;
    return n < rec.maxpoly ? 0 : 1;
}

int regroupterm(TermRecord& rec, int k, int j, int p) {
    int32_t t = poly_at(rec, j, k);
    TermEntry& term = rec.termlist[t];

    if (p < 0 || p >= rec.groups) {
        // No group holds this power. Only a zero-coefficient term can get a
        // negative power; it would never be printed, so it merges into nothing.
        if (term.coef != 0)
            std::printf("term of power %d beyond the power groups 0 to %d dropped\n", p, rec.groups - 1);
        remove_row(rec, k, j);
        return 0;
    }

    if (rec.polycount[p] == 0 && rec.maxpoly > 0) {
        poly_at(rec, 0, p) = t;
        rec.polycount[p] = 1;
    } else {
        bool merged = false;
        for (int r = 0; r < rec.polycount[p]; ++r) {
            TermEntry& other = rec.termlist[poly_at(rec, r, p)];
            if (other.corrected == 0) continue;
            if (same_multiplicities(other, term)) {
                other.coef = add_wrapped(other.coef, term.coef);
                merged = true;
                break;
            }
        }
        if (!merged) {
            if (make_room(rec, p)) return 1;
            poly_at(rec, rec.polycount[p], p) = t;
            ++rec.polycount[p];
        }
    }
    remove_row(rec, k, j);
    return 0;
}

void sweepgroups(TermRecord& rec) {
    for (int k = 0; k < rec.groups; ++k) {
        for (int j = rec.polycount[k] - 1; j >= 0; --j) {
            TermEntry& term = rec.termlist[poly_at(rec, j, k)];
            if (term.corrected == 0) continue;
            int lo = 0, hi = j - 1, mid = (j - 1) / 2;
            while (hi >= lo) {
                TermEntry& other = rec.termlist[poly_at(rec, mid, k)];
                int i = 0;
                while (i < MULT_COUNT && other.mult[i] == term.mult[i]) ++i;
                if (i == MULT_COUNT) {
                    other.coef = add_wrapped(other.coef, term.coef);
                    remove_row(rec, k, j);
                    break;
                }
                if (other.mult[i] > term.mult[i])
                    lo = mid + 1;
                else
                    hi = mid - 1;
                mid = (lo + hi) / 2;
            }
        }
    }
}

void combinegroups(TermRecord& rec) {
    for (int k = 0; k < rec.groups; ++k) {
        int count = rec.polycount[k];
        if (count < 2) continue;
        int sorted = 1;
        for (int j = 1; j < count; ++j) {
            int32_t t = poly_at(rec, j, k);
            const TermEntry& term = rec.termlist[t];
            int lo = 0, hi = sorted - 1, mid = (sorted - 1) / 2, pos = 0;
            bool match = false;
            while (lo <= hi && !match) {
                int32_t u = poly_at(rec, mid, k);
                const TermEntry& other = rec.termlist[u];
                // Branches with a numeric value are no symbols any more.
                int i = 0;
                while (i < MULT_COUNT && (net.value[i] != 0.0 || other.mult[i] == term.mult[i])) ++i;
                if (i == MULT_COUNT) {
                    rec.termvalue[u] += rec.termvalue[t];
                    match = true;
                } else if (other.mult[i] > term.mult[i]) {
                    lo = mid + 1;
                    pos = mid + 1;
                } else {
                    hi = mid - 1;
                    pos = mid;
                }
                mid = (lo + hi) / 2;
            }
            if (match) continue;
            for (int r = sorted; r > pos; --r) poly_at(rec, r, k) = poly_at(rec, r - 1, k);
            poly_at(rec, pos, k) = t;
            ++sorted;
        }
        rec.polycount[k] = sorted;
    }
}
