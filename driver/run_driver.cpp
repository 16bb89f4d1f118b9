// Run driver: banner, the netlist loop (open, entries, close, analysis) and the elapsed time.
#include "driver/run_driver.h"

#include <chrono>
#include <cstdio>

#include "analysis/driver.h"
#include "core/netlist.h"
#include "core/out.h"
#include "input/netlist_reader.h"

int kelvane_run() {
    auto start = std::chrono::steady_clock::now();
    out(CH_ECHO, "{program file name kelvane}\n");
    net.netlist_counter = 0;
    while (read_netlist() == 0) analyse_netlist();
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    out(CH_ECHO, "{elapsed time: %d/%d sec.}\n", static_cast<int>(elapsed.count()), 1000);
    std::fflush(stdout);
    return 0;
}
