// kelvane: symbolic two-port analysis of linear networks. Without arguments a
// filter from standard input to standard output; with arguments the front
// end reads the files they name.
#include "core/memory.h"
#include "driver/run_driver.h"
#include "cli/run.h"

int main(int argc, char** argv) {
    memory_advise_hot_state();
    memory_use_default_limit();
    if (argc > 1) return frontend_main(argc, argv);
    return kelvane_run();
}
