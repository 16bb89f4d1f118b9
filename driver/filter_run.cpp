// Run driver: banner, the netlist loop through the engine's door and the elapsed time.
#include "driver/filter_run.h"

#include <chrono>
#include <cstdio>

#include "engine/engine.h"

int kelvane_run() {
    auto start = std::chrono::steady_clock::now();
    std::fputs("{program file name kelvane}\n", stdout);
    engine_begin_run();
    // Every channel to standard output, where they interleave as one stream.
    EngineRequest request;
    request.echo = request.results = request.traces = request.messages = stdout;
    while (engine_analyse(engine_classic_input(), request).read) {
    }
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::printf("{elapsed time: %d/%d sec.}\n", static_cast<int>(elapsed.count()), 1000);
    std::fflush(stdout);
    return 0;
}
