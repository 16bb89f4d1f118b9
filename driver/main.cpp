// kelvane: symbolic two-port analysis of linear networks. Without arguments a
// filter from standard input to standard output; with arguments the front
// end reads the files they name.
#include "cli/front_end.h"
#include "driver/filter_run.h"
#include "engine/engine.h"

int main(int argc, char** argv) {
    engine_process_start();
    if (argc > 1) return frontend_main(argc, argv);
    return kelvane_run();
}
