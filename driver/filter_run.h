// Run driver: reads netlists one after another and has each analysed.
#pragma once

// Whole run: banner, netlists, elapsed time. Always returns 0.
int kelvane_run();
