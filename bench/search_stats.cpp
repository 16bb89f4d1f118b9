// Search counts of the benchmark runner: runs netlists through the program's
// library with one tree search forced and prints what the direct search did.
//
//   search_stats minty|direct|auto FILE
//   prints: "trees=N witnessed=N include=F/T exclude=F/T pairs=F/T
//            completions=N rounds=N split=N searched=N reused=N seconds=S"
//
// auto is the program's own choice. trees: common trees the direct search
// handed back; include, exclude: its exchange tests, F of T refused; pairs:
// edges tested for beginning a pair that completes a tree, F of T refused;
// the rest as in topology/common_trees.h; split: formulas the split search
// took (auto only), searched and reused: the network pairs it searched and
// took from its store (their trees are among the direct search's counts);
// seconds: the whole run. Counts
// are summed over every formula evaluated; Minty's search counts nothing
// here (its raw i-trees are in the program's own trace, bit 64). The
// program's output goes to /dev/null.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "driver/filter_run.h"
#include "input/lexer.h"
#include "topology/common_trees.h"
#include "topology/enumeration.h"
#include "topology/split_search.h"

namespace {
double now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 ||
        (std::strcmp(argv[1], "minty") && std::strcmp(argv[1], "direct") && std::strcmp(argv[1], "auto"))) {
        std::fprintf(stderr, "usage: search_stats minty|direct|auto FILE\n");
        return 2;
    }
    search_choice = !std::strcmp(argv[1], "minty")    ? SEARCH_MINTY
                    : !std::strcmp(argv[1], "direct") ? SEARCH_DIRECT
                                                      : SEARCH_AUTO;
    FILE* in = std::fopen(argv[2], "rb");
    if (!in) {
        std::perror(argv[2]);
        return 2;
    }
    std::string text;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) text.append(buf, n);
    std::fclose(in);

    std::fflush(stdout);
    const int saved = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
    search_counts = SearchCounts{};
    split_counts = SplitCounts{};
    lex_set_source(text.data(), text.size());
    const double t0 = now();
    kelvane_run();
    const double t1 = now();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);

    const SearchCounts& c = search_counts;
    std::printf(
        "trees=%lld witnessed=%lld include=%lld/%lld exclude=%lld/%lld pairs=%lld/%lld completions=%lld rounds=%lld "
        "split=%lld searched=%lld reused=%lld seconds=%.6f\n",
        static_cast<long long>(c.trees), static_cast<long long>(c.witnessed), static_cast<long long>(c.include_failed),
        static_cast<long long>(c.include_trials), static_cast<long long>(c.exclude_failed),
        static_cast<long long>(c.exclude_trials), static_cast<long long>(c.pair_failed),
        static_cast<long long>(c.pair_tests), static_cast<long long>(c.completions), static_cast<long long>(c.rounds),
        static_cast<long long>(split_counts.formulas), static_cast<long long>(split_counts.searches),
        static_cast<long long>(split_counts.reused), t1 - t0);
    return 0;
}
